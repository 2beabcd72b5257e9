#pragma once
// Reusable stand-ins for the host interfaces, so workflows and widgets can be
// driven without a person or a desktop.

#include "host/HostInterfaces.h"
#include "security/SecretVault.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QQueue>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace qy::test {

// Records every text it is given. With refuse set, setText fails (returns
// false) as a clipboard that is locked by another program does.
class FakeClipboard : public Clipboard
{
public:
    bool setText(const QString &text) override;
    QString text() const override { return m_text; }

    bool refuse = false;
    QStringList writes; // every accepted text, oldest first

private:
    QString m_text;
};

// Records every save. With fail set, each save reports a failure (no path)
// without writing anything.
class FakeFileSave : public FileSave
{
public:
    struct Saved
    {
        QString name;
        QByteArray content;
        QString mimeType;
    };

    std::optional<QString> save(const QString &suggestedName, const QByteArray &content, const QString &mimeType,
                                QString *error = nullptr) override;

    bool fail = false;
    QList<Saved> saves;
    const Saved &last() const { return saves.constLast(); }
};

// Answers prompts from queues; an empty text queue answers "cancelled" and an
// empty confirmation queue answers no. Every question is recorded.
class FakePrompts : public Prompts
{
public:
    std::optional<QString> askText(const QString &label, bool secret) override;
    bool confirm(const QString &title, const QString &text) override;

    QQueue<std::optional<QString>> textAnswers;
    QQueue<bool> confirmAnswers;
    QStringList asked; // labels and confirmation titles, in order
};

// Answers file pickers from queues; an empty queue answers "cancelled".
// Every pick is recorded with its title and name filters.
class FakeFileOpen : public FileOpen
{
public:
    std::optional<QString> openFile(const QString &title, const QStringList &nameFilters) override;
    QStringList openFiles(const QString &title, const QStringList &nameFilters) override;

    QQueue<QString> fileAnswers;      // for openFile
    QQueue<QStringList> filesAnswers; // for openFiles
    struct Pick
    {
        QString title;
        QStringList nameFilters;
        bool several = false;
    };
    QList<Pick> picks;
};

// Records every event it receives.
class FakeEventSink : public EventSink
{
public:
    struct Event
    {
        QString scope;
        QString action;
        QJsonObject details;
    };
    void logEvent(const QString &scope, const QString &action, const QJsonObject &details) override
    {
        events.append({scope, action, details});
    }
    QList<Event> events;
};

// A vault that keeps its one record in memory and answers at once, for
// tests that need a loaded key without the real key derivation.
class MemoryVault final : public SecretVaultApi
{
public:
    std::optional<QByteArray> record;
    QCoro::Task<VaultReply> initialize(QString, QString) override { co_return VaultReply::success(); }
    QCoro::Task<VaultReply> loadClient(QString, QString) override { co_return VaultReply::success(); }
    QCoro::Task<VaultReply> createClient(QString, QString) override { co_return VaultReply::success(); }
    QCoro::Task<VaultRecordReply> getStoreRecord(QString, QString, QString) override
    {
        co_return VaultRecordReply{true, QString(), record};
    }
    QCoro::Task<VaultReply> saveStoreRecord(QString, QString, QString, QByteArray value,
                                            std::optional<qint64>) override
    {
        record = value;
        co_return VaultReply::success();
    }
    QCoro::Task<VaultRecordReply> removeStoreRecord(QString, QString, QString) override
    {
        co_return VaultRecordReply{true, QString(), std::exchange(record, std::nullopt)};
    }
    QCoro::Task<VaultReply> save(QString) override { co_return VaultReply::success(); }
};

} // namespace qy::test
