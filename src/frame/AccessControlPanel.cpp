/*
 * Builds the Access Control and Kiosk Mode admin cards, plus the overlay that confirms team PIN
 * sync. Each card forwards user actions to the FrameController it references and repaints itself
 * in refresh. refresh runs once at construction and again on every controller changed signal. The
 * PIN field is the one exception: refresh never writes it, so it only ever holds what was entered.
 * Turning team sync off takes effect at once. Turning it on needs ensureCanEditAdmin first, then
 * the TeamPinSyncDialog, which asks for the change only while its acknowledgement box is checked.
 */
#include "frame/AccessControlPanel.h"

#include "frame/FlowLayout.h"
#include "frame/FrameController.h"
#include "store/SettingsKeys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace qy {

AccessControlPanel::AccessControlPanel(FrameController &frame, QWidget *parent)
    : Card(QStringLiteral("Access Control"),
           QStringLiteral("Lock elevated views behind a local PIN, or optionally publish the same PIN/recovery code "
                          "to this Team / Workgroup through remote config."),
           true, parent),
      m_frame(frame)
{
    setObjectName(QStringLiteral("accessControlPanel"));
    auto *grid = new FieldGrid(this);
    m_grid = grid;
    // Echo is set to password, and refresh never writes this field, so the controller gets every
    // text change, including an empty text.
    m_pin = new QLineEdit(this);
    m_pin->setObjectName(QStringLiteral("rolePinField"));
    m_pin->setEchoMode(QLineEdit::Password);
    m_pin->setPlaceholderText(QStringLiteral("Set a PIN (minimum 4 characters)"));
    auto *pinField = new Field(QStringLiteral("Manager/Admin PIN"), m_pin,
                               QStringLiteral("Leave blank to keep elevated views open."), 6, this);
    grid->addField(pinField);

    // The field is read-only and shows only the code the controller currently reveals. When
    // nothing is revealed, its placeholder says whether a hidden code exists.
    m_recovery = new QLineEdit(this);
    m_recovery->setObjectName(QStringLiteral("recoveryCodeField"));
    m_recovery->setReadOnly(true);
    auto *recoveryField = new Field(QStringLiteral("Recovery code"), m_recovery,
                                    QStringLiteral("Store this in the company password manager."), 6, this);
    grid->addField(recoveryField);
    body()->addWidget(grid);

    auto *lockRow = new QHBoxLayout;
    m_lock = new LockBadge(this);
    m_lock->setObjectName(QStringLiteral("pinLockBadge"));
    // The label starts empty, and refresh reads that emptiness as "first refresh" to force the
    // initial setLocked.
    m_lockText = makeLabel(QString(), "muted", this);
    m_lockText->setObjectName(QStringLiteral("pinLockText"));
    lockRow->addWidget(m_lock);
    lockRow->addWidget(m_lockText, 1);
    body()->addLayout(lockRow);

    // The buttons wrap rather than cut their labels in a narrow column.
    auto *buttonHost = new QWidget(this);
    auto *buttons = new FlowLayout(buttonHost, 10, 10);
    buttons->setContentsMargins(0, 0, 0, 0);
    m_generate = makeButton(QStringLiteral("Generate recovery code"), QStringLiteral("generateRecoveryCode"), "primary",
                            buttonHost);
    m_clear = makeButton(QStringLiteral("Clear"), QStringLiteral("clearRecoveryCode"), "danger", buttonHost);
    m_copy = makeButton(QStringLiteral("Copy code"), QStringLiteral("copyRecoveryCode"), nullptr, buttonHost);
    buttons->addWidget(m_generate);
    buttons->addWidget(m_clear);
    buttons->addWidget(m_copy);
    body()->addWidget(buttonHost);
    m_revealNote = makeLabel(QString(), "hint", this);
    m_revealNote->setObjectName(QStringLiteral("recoveryRevealNote"));
    body()->addWidget(m_revealNote);

    auto *syncBox = new QFrame(this);
    syncBox->setProperty("qyRole", QStringLiteral("statusBox"));
    auto *sl = new QVBoxLayout(syncBox);
    sl->setContentsMargins(14, 12, 14, 12);
    sl->setSpacing(8);
    // The two pills wrap rather than squeeze each other in a narrow column.
    auto *pillHost = new QWidget(syncBox);
    auto *pillRow = new FlowLayout(pillHost, 8, 8);
    pillRow->setContentsMargins(0, 0, 0, 0);
    m_syncPill = new Pill(QString(), Tone::Neutral, pillHost);
    m_syncPill->setObjectName(QStringLiteral("teamPinSyncPill"));
    m_teamPill = new Pill(QString(), Tone::Neutral, pillHost);
    pillRow->addWidget(m_syncPill);
    pillRow->addWidget(m_teamPill);
    sl->addWidget(pillHost);
    m_syncText = makeLabel(QString(), "muted", syncBox);
    sl->addWidget(m_syncText);
    m_syncNote = makeLabel(QStringLiteral("Changing the PIN or generating a new recovery code will affect the "
                                          "team/workgroup after Save Full Config."),
                           "hint", syncBox);
    sl->addWidget(m_syncNote);
    // The button starts with no text; refresh sets its label and accessible name from the sync
    // state.
    m_syncToggle = makeButton(QString(), QStringLiteral("teamPinSyncToggle"), nullptr, syncBox);
    auto *toggleRow = new QHBoxLayout;
    toggleRow->addWidget(m_syncToggle);
    toggleRow->addStretch();
    sl->addLayout(toggleRow);
    body()->addWidget(syncBox);

    // textChanged, not textEdited: a PIN set by an assistive tool or an input
    // method counts like a typed one (the field is never set by us).
    connect(m_pin, &QLineEdit::textChanged, this, [this](const QString &t) { m_frame.setPinFromField(t); });
    connect(m_generate, &QPushButton::clicked, this, [this] { m_frame.generateRecoveryCode(); });
    connect(m_clear, &QPushButton::clicked, this, [this] { m_frame.clearRecoveryCode(); });
    connect(m_copy, &QPushButton::clicked, this, [this] { m_frame.copyRecoveryCode(); });
    // Turning sync off needs no confirmation. Turning it on first asks the controller for admin
    // edit rights, and does nothing when ensureCanEditAdmin returns false.
    connect(m_syncToggle, &QPushButton::clicked, this, [this] {
        if (m_frame.teamPinSync())
            m_frame.setTeamPinSync(false);
        else if (m_frame.ensureCanEditAdmin())
            openTeamSyncDialog();
    });
    // The panel connects before the first refresh, so it shows the current state at once and
    // follows every later change.
    connect(&m_frame, &FrameController::changed, this, &AccessControlPanel::refresh);
    refresh();
}

void AccessControlPanel::setCompact(bool compact) { m_grid->setCompact(compact); }

void AccessControlPanel::refresh()
{
    const bool locked = m_frame.hasPin();
    // setLocked is called only when the state actually differs, or on the very first refresh while
    // the lock label is still empty. Otherwise a refresh with no change leaves the badge alone.
    if (m_lock->isLocked() != locked || m_lockText->text().isEmpty())
        m_lock->setLocked(locked);
    m_lockText->setText(locked ? QStringLiteral("PIN lock is active for elevated views on this device.")
                               : QStringLiteral("PIN cleared. Elevated views are not locked by a local PIN."));
    // While a code is revealed, the field shows it, Copy is enabled and the warning note appears.
    // With an empty revealed code, all three go back to their hidden or disabled form.
    const QString revealed = m_frame.revealedRecoveryCode();
    m_recovery->setText(revealed);
    m_recovery->setPlaceholderText(m_frame.hasRecoveryCode() ? QStringLiteral("Recovery code set (hidden)")
                                                             : QStringLiteral("No recovery code"));
    m_copy->setEnabled(!revealed.isEmpty());
    m_revealNote->setText(revealed.isEmpty()
                              ? QString()
                              : QStringLiteral("Copy this code now: it is shown only once and stored as a protected record."));
    m_revealNote->setVisible(!revealed.isEmpty());
    // In sync-on mode the pill turns to warning tone and the publish note appears; local-only mode
    // hides that note.
    const bool on = m_frame.teamPinSync();
    m_syncPill->setPillText(on ? QStringLiteral("Team PIN sync on") : QStringLiteral("Local device PIN only"));
    m_syncPill->setTone(on ? Tone::Warning : Tone::Neutral);
    m_teamPill->setPillText(QStringLiteral("Team • ") + m_frame.teamId());
    m_syncText->setText(on ? QStringLiteral("When Save Full Config is used, this Manager/Admin PIN and recovery code are "
                                            "published to devices in the same Team / Workgroup ID. Agents and managers "
                                            "receive the same values after Fetch Config or auto-sync.")
                           : QStringLiteral("PIN and recovery code changes stay local to this computer only. Other "
                                            "users keep their own local Access Control settings."));
    m_syncNote->setVisible(on);
    m_syncToggle->setText(on ? QStringLiteral("Turn off team PIN sync") : QStringLiteral("Turn on team PIN sync"));
    // The button's text flips with the state, so its accessible name is reset each time to keep
    // the two in step.
    m_syncToggle->setAccessibleName(m_syncToggle->text());
}

void AccessControlPanel::openTeamSyncDialog()
{
    // The overlay is parented to the top-level window rather than this card, so coverParent
    // spreads it over the whole window.
    QWidget *host = window();
    auto *dialog = new TeamPinSyncDialog(host);
    coverParent(dialog); // and keeps covering it when the window is resized
    dialog->show();
    dialog->raise();
    // The dialog is freed with deleteLater because it is the sender of the signal being handled.
    // Deleting it immediately inside its own emission is not allowed in Qt.
    connect(dialog, &TeamPinSyncDialog::enableRequested, this, [this, dialog] {
        m_frame.setTeamPinSync(true);
        dialog->deleteLater();
    });
    connect(dialog, &TeamPinSyncDialog::dismissed, dialog, &QObject::deleteLater);
}

// A translucent full-size backdrop frame with a centred card at most 560 pixels wide. It reports
// the user's choice only through enableRequested or dismissed.
TeamPinSyncDialog::TeamPinSyncDialog(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("teamPinSyncDialog"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QFrame#teamPinSyncDialog { background: rgba(3, 7, 14, 0.66); }"));
    auto *outer = new QVBoxLayout(this);
    outer->setAlignment(Qt::AlignCenter);
    auto *card = new QFrame(this);
    card->setProperty("qyRole", QStringLiteral("modalCard"));
    card->setMaximumWidth(560);
    auto *l = new QVBoxLayout(card);
    l->setContentsMargins(24, 22, 24, 22);
    l->setSpacing(12);
    l->addWidget(makeLabel(QStringLiteral("Turn on Team / Workgroup PIN sync?"), "cardTitle", card));
    l->addWidget(makeLabel(QStringLiteral("After Save Full Config, this Manager/Admin PIN and recovery code are published "
                                          "through the managed configuration to every device of the same Team / "
                                          "Workgroup ID, and applied there after Fetch Config or auto-sync. API keys, "
                                          "transcripts, generated notes, customer data, and ticket content are not "
                                          "included in this sync."),
                           "muted", card));
    m_ack = new QCheckBox(QStringLiteral("I understand this Manager/Admin PIN and recovery code will affect all users "
                                         "within the same Team / Workgroup ID after remote config is saved and fetched."),
                          card);
    m_ack->setObjectName(QStringLiteral("teamPinSyncAcknowledge"));
    m_ack->setAccessibleName(m_ack->text());
    l->addWidget(m_ack);
    auto *row = new QHBoxLayout;
    m_enable = makeButton(QStringLiteral("Enable team PIN sync"), QStringLiteral("teamPinSyncEnable"), "primary", card);
    auto *keep = makeButton(QStringLiteral("Keep local only"), QStringLiteral("teamPinSyncKeepLocal"), nullptr, card);
    // Enable starts disabled and then follows the checkbox through toggled. The click handler also
    // rechecks isChecked, so enableRequested is only emitted while the box is ticked.
    m_enable->setEnabled(false);
    row->addStretch();
    row->addWidget(keep);
    row->addWidget(m_enable);
    l->addLayout(row);
    outer->addWidget(card);
    connect(m_ack, &QCheckBox::toggled, m_enable, &QPushButton::setEnabled);
    connect(m_enable, &QPushButton::clicked, this, [this] {
        if (m_ack->isChecked())
            emit enableRequested();
    });
    // Keep local only merely emits dismissed; nothing else in the dialog emits it.
    connect(keep, &QPushButton::clicked, this, &TeamPinSyncDialog::dismissed);
}

KioskPanel::KioskPanel(FrameController &frame, QWidget *parent)
    : Card(QStringLiteral("Kiosk Mode"), QStringLiteral("Production-friendly mode for frontline deployments."), true, parent),
      m_frame(frame)
{
    setObjectName(QStringLiteral("kioskPanel"));
    m_choice = new QComboBox(this);
    m_choice->setObjectName(QStringLiteral("kioskModeChoice"));
    m_choice->addItem(QStringLiteral("Off • show elevated tabs"));
    m_choice->addItem(QStringLiteral("On • hide elevated tabs"));
    body()->addWidget(new Field(QStringLiteral("Agent view restriction"), m_choice,
                                QStringLiteral("When enabled, manager and admin tabs stay hidden until unlocked locally."),
                                12, this));
    body()->addWidget(makeLabel(QStringLiteral("IT toggle shortcut: Ctrl + Shift + K. The same shortcut can reveal or hide "
                                               "elevated tabs during the session. This instruction is intentionally shown "
                                               "only in the elevated IT/Admin area, not on the Agent screen."),
                                "hint", this));
    // activated fires only on a user choice, never on setCurrentIndex, so refresh cannot loop back
    // into setKioskMode. Index 1 is "On", and refresh runs right away to show the controller's
    // value.
    connect(m_choice, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        m_frame.setKioskMode(index == 1);
        refresh();
    });
    connect(&m_frame, &FrameController::changed, this, &KioskPanel::refresh);
    refresh();
}

void KioskPanel::refresh()
{
    // The combo's signals are blocked while it is set from the controller, so other listeners
    // never see this sync as a user change.
    const QSignalBlocker block(m_choice);
    m_choice->setCurrentIndex(m_frame.kioskMode() ? 1 : 0);
}

} // namespace qy
