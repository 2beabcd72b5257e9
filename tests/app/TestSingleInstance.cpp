// One running copy per user profile: a second start hands over to the first
// and exits; a copy that crashed leaves nothing that blocks the next start.
#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace qy;

namespace {
// Set in a child process of this test: claim the profile, then die without
// any clean-up, the way a crash or a kill ends a copy of the app.
const char *const kCrashEnv = "QUILLARY_TEST_CLAIM_AND_CRASH";
} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void secondStartAsksFirstForItsWindow();
    void crashedOwnerDoesNotBlock();
    void profilesDoNotShareALock();
};

void TestSingleInstance::secondStartAsksFirstForItsWindow()
{
    QTemporaryDir dir;
    auto first = std::make_unique<SingleInstance>(dir.path());
    QSignalSpy asked(first.get(), &SingleInstance::activationRequested);
    QVERIFY(first->claim());
    QVERIFY(first->isOwner());

    SingleInstance second(dir.path());
    QVERIFY(!second.claim(2000));
    QVERIFY(!second.isOwner());
    QTRY_COMPARE(asked.count(), 1);
    SingleInstance third(dir.path());
    QVERIFY(!third.claim(2000));
    QTRY_COMPARE(asked.count(), 2);

    // Once the first copy has ended, the next start owns the profile.
    first.reset();
    SingleInstance fourth(dir.path());
    QVERIFY(fourth.claim(500));
}

void TestSingleInstance::crashedOwnerDoesNotBlock()
{
    QTemporaryDir dir;
    QProcess crashing;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kCrashEnv), dir.path());
    crashing.setProcessEnvironment(env);
    crashing.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(crashing.waitForFinished(20000));
    QCOMPARE(crashing.exitCode(), 3); // it owned the profile when it died
    // What it left: its lock file, naming a process that no longer runs.
    SingleInstance next(dir.path());
    QVERIFY(QFile::exists(next.lockFilePath()));

    QSignalSpy asked(&next, &SingleInstance::activationRequested);
    QVERIFY(next.claim(500));
    QVERIFY(next.isOwner());
    // ...and it is reachable under the name the dead copy had used.
    SingleInstance later(dir.path());
    QVERIFY(!later.claim(2000));
    QTRY_COMPARE(asked.count(), 1);
}

void TestSingleInstance::profilesDoNotShareALock()
{
    QTemporaryDir a, b;
    QVERIFY(SingleInstance::serverNameFor(a.path()) != SingleInstance::serverNameFor(b.path()));
    QCOMPARE(SingleInstance::serverNameFor(a.path()), SingleInstance::serverNameFor(a.path() + QStringLiteral("/")));
    SingleInstance one(a.path()), two(b.path());
    QVERIFY(one.claim());
    QVERIFY(two.claim());
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kCrashEnv)) {
        QCoreApplication app(argc, argv);
        auto *instance = new SingleInstance(qEnvironmentVariable(kCrashEnv));
        if (!instance->claim(0))
            return 2;
        std::fflush(nullptr);
        std::_Exit(3); // no destructors, no unlock: what a crash leaves behind
    }
    QCoreApplication app(argc, argv);
    TestSingleInstance test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "TestSingleInstance.moc"
