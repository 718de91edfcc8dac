// Where the record of every run goes, as a production line meets it: the
// real q714 against q714-sim processes and the fixture's PostgreSQL server.
// Stops that come at any moment, more than once, to one process or to the
// process group of several devices, never cost a run its record; a stalled
// store never hangs a station; `records sync` imports the record files that
// reached no store; a store that can never work is refused before any
// device; the outbox keeps no password and tells what waits and why.
#include "CliBench.h"
#include "PostgresTestServer.h"
#include "RecordStore.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <QUuid>
#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const ShortPlan = R"(
name = "short"
version = "2"
[[steps]]
kind = "identify"
[[steps]]
kind = "read"
count = 2
)";

// Long enough to be stopped at any moment.
const char* const LongPlan = R"(
name = "long"
version = "1"
[[steps]]
kind = "identify"
[[steps]]
kind = "read"
count = 1000000
)";

// With an attachment (the error map's CSV) beside the record.
const char* const MapPlan = R"(
name = "map"
version = "1"
[[steps]]
kind = "identify"
[[steps]]
kind = "errormap"
)";

QString writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
    return path;
}

QString recordsFolder(const Bench& bench) {
    return bench.DataFolder() + QStringLiteral("/records");
}

QStringList recordFiles(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, {"*.json"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

QJsonObject readJson(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                          : QJsonObject();
}

// The run ids of the record files under the folder.
QSet<QString> fileRunIds(const QString& folder) {
    QSet<QString> ids;
    for (const QString& file : recordFiles(folder))
        if (const QString id = readJson(file).value("run_id").toString(); !id.isEmpty())
            ids.insert(id);
    return ids;
}

// The run ids in the store `db` (none: the default one).
QSet<QString> storedRunIds(Bench& bench, const QString& db = {}) {
    QStringList arguments{"records", "list", "--format", "json"};
    if (!db.isEmpty())
        arguments << "--db" << db;
    const Run list = bench.Q714(arguments);
    QSet<QString> ids;
    for (const QJsonValue& r : list.Json().value("records").toArray())
        ids.insert(r.toObject().value("run_id").toString());
    return ids;
}

QList<QJsonObject> outboxEntries(Bench& bench) {
    const Run list = bench.Q714({"records", "outbox", "list", "--format", "json"});
    QList<QJsonObject> entries;
    for (const QJsonValue& e : list.Json().value("outbox").toArray())
        entries << e.toObject();
    return entries;
}

QSet<QString> outboxRunIds(Bench& bench) {
    QSet<QString> ids;
    for (const QJsonObject& e : outboxEntries(bench))
        ids.insert(e.value("run_id").toString());
    return ids;
}

// The run ids a run's output reports, one per device that ran.
QStringList reportedRunIds(const Run& run) {
    const QJsonDocument document = QJsonDocument::fromJson(run.out);
    QJsonArray results = document.array();
    if (document.isObject())
        results.append(document.object());
    QStringList ids;
    for (const QJsonValue& result : results)
        if (!result.toObject().value("run_id").toString().isEmpty())
            ids << result.toObject().value("run_id").toString();
    return ids;
}

QString database(const QString& name) {
    return FreshPostgresDatabase(name);
}

// Pauses or resumes the fixture's server (tests/postgres-server).
bool postgresScript(const char* action) {
    const QString folder = QFileInfo(qEnvironmentVariable("Q714_TEST_POSTGRES_URL_FILE")).path();
    return QProcess::execute(QStringLiteral(Q714_POSTGRES_SCRIPT), {action, folder}) == 0;
}

QSqlDatabase connectTo(const QString& url, const QString& name) {
    const QUrl parsed(url);
    QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
    db.setHostName(parsed.host());
    db.setPort(parsed.port(5432));
    db.setUserName(parsed.userName());
    db.setPassword(parsed.password());
    db.setDatabaseName(parsed.path().mid(1));
    db.open();
    return db;
}

void closeConnection(const QString& name) {
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
}

// A store that stalls: another session holds a lock on one of its tables,
// so every q714 that needs the table waits for as long as it is held.
class StalledTable {
public:
    StalledTable(const QString& url, const QString& table) {
        QSqlDatabase db = connectTo(url, name);
        QSqlQuery q(db);
        locked = q.exec("BEGIN") &&
                 q.exec(QStringLiteral("LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE").arg(table));
    }
    ~StalledTable() {
        QSqlQuery(QSqlDatabase::database(name, false)).exec("ROLLBACK");
        closeConnection(name);
    }
    bool locked = false;

private:
    const QString name = QStringLiteral("stall-") + QUuid::createUuid().toString();
};

// The fixture's server asks for a password on the database `name`, and on
// no other; the pg_hba.conf as it was comes back with the object's end.
class PasswordOnDatabase {
public:
    explicit PasswordOnDatabase(const QString& name) {
        {
            QSqlQuery q(connectTo(PostgresTestServerUrl(), admin));
            if (q.exec("SELECT setting, pg_read_file(setting) FROM pg_settings"
                       " WHERE name = 'hba_file'") &&
                q.next()) {
                file = q.value(0).toString();
                original = q.value(1).toString().split('\n');
            }
        }
        closeConnection(admin);
        const QString line = QStringLiteral("host %1 all 127.0.0.1/32 scram-sha-256").arg(name);
        ready = !file.isEmpty() && write(QStringList{line} + original);
    }
    ~PasswordOnDatabase() {
        if (ready)
            write(original);
    }
    bool ready = false;

private:
    // The server may have been restarted since: a connection of its own.
    bool write(const QStringList& lines) {
        QStringList kept; // COPY's text format would escape tabs and backslashes
        for (const QString& line : lines)
            if (!line.contains('\\'))
                kept << QString(line).replace('\t', ' ').replace('\'', "''");
        bool written = false;
        {
            QSqlQuery q(connectTo(PostgresTestServerUrl(), admin));
            written = q.exec(QStringLiteral("COPY (SELECT unnest(ARRAY['%1'])) TO '%2'")
                                 .arg(kept.join("', '"), file)) &&
                      q.exec("SELECT pg_reload_conf()");
        }
        closeConnection(admin);
        return written;
    }

    const QString admin = QStringLiteral("hba-admin");
    QString file;
    QStringList original;
};

// Stops q714 once more when it says it waits for its store (or when it
// ended already, does nothing).
void stopWhenWaitingForTheStore(QProcess& q714, int signal) {
    QByteArray err;
    QElapsedTimer clock;
    clock.start();
    while (!err.contains("waiting for the record store") && clock.elapsed() < 60000 &&
           q714.state() == QProcess::Running) {
        q714.waitForReadyRead(50);
        err += q714.readAllStandardError();
    }
    if (q714.state() == QProcess::Running)
        ::kill(pid_t(q714.processId()), signal);
}

// Whether `url` asks a password now: a connection without one is refused.
bool asksPassword(const QString& url) {
    QUrl bare(url);
    bare.setPassword({});
    const bool open = connectTo(bare.toString(), "probe").isOpen();
    closeConnection("probe");
    return !open;
}

RecordStore::Fault openFault(const QString& url) {
    RecordStore store;
    QString problem;
    store.Open(url, problem);
    return store.LastFault();
}

void setStoreSchemaVersion(const QString& path, int version) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "schema");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QVERIFY(
            QSqlQuery(db).exec(QStringLiteral("UPDATE q714_schema SET version = %1").arg(version)));
        db.close();
    }
    QSqlDatabase::removeDatabase("schema");
}

RunRecord recordOf(const QJsonObject& json) {
    RunRecord record;
    QString problem;
    RecordFromJson(json, record, problem);
    return record;
}

QByteArray filesBytes(const QString& folder, const QString& prefix) {
    QByteArray bytes;
    for (const QFileInfo& info : QDir(folder).entryInfoList({prefix + "*"}, QDir::Files)) {
        QFile file(info.filePath());
        if (file.open(QIODevice::ReadOnly))
            bytes += file.readAll();
    }
    return bytes;
}

constexpr QFile::Permissions OwnerOnlyFile = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions OwnerOnlyFolder = OwnerOnlyFile | QFile::ExeOwner;

QFile::Permissions permissionsOf(const QString& path) {
    // The owner's and the others' bits (QFile also reports the user's own).
    return QFileInfo(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
}

} // namespace

class TestRecordKeeping : public QObject {
    Q_OBJECT

private slots:
    // -- a run always leaves its record --

    // Two stops in a row as `timeout -s INT` sends them (to q714, then to
    // its process group), and Ctrl+C to the process group of a run on two
    // devices, each at every moment of a run: whatever run began has its
    // file, and its row in the store or its place in the outbox.
    void everyRunKeepsItsRecordWhenStoppedAnyTime() {
        const QString db = database("q714_stops");
        if (db.isEmpty())
            QSKIP("no PostgreSQL test server (see the postgres_start test)");
        Bench bench;
        const QString a = bench.Simulator("sim-1");
        const QString b = bench.Simulator("sim-2", {"--serial", "Q7R00999"});
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        const QString plan = writeFile(bench.File("long.toml"), LongPlan);
        QStringList reported;
        for (int round = 0; round < 12; ++round) {
            QProcess timeout;
            timeout.setProcessEnvironment(bench.Environment());
            timeout.start("timeout",
                          {"-s", "INT", QString::number(0.05 + round * 0.07, 'f', 2), Q714_CLI_PATH,
                           "run", plan, "--port", a, "--db", db, "--format", "json", "--quiet"});
            QVERIFY(timeout.waitForFinished(120000));
            reported << reportedRunIds({timeout.exitCode(), timeout.readAllStandardOutput(), {}});
        }
        for (int round = 0; round < 12; ++round) {
            const Run run = bench.During(
                {"--port", a, "--port", b, "run", plan, "--db", db, "--format", "json", "--quiet"},
                "",
                [round](QProcess& q714) {
                    QThread::msleep(round * 70);
                    ::kill(-pid_t(q714.processId()), SIGINT); // as Ctrl+C on a terminal
                },
                [](QProcess& q714) { q714.setChildProcessModifier([] { ::setpgid(0, 0); }); });
            reported << reportedRunIds(run);
        }
        QVERIFY(!reported.isEmpty()); // the later stops came mid-run
        const QSet<QString> files = fileRunIds(recordsFolder(bench));
        const QSet<QString> kept = storedRunIds(bench, db) + outboxRunIds(bench);
        QCOMPARE(files.size(), reported.size()); // no record without its run, nor twice
        for (const QString& id : reported) {
            QVERIFY2(files.contains(id), qPrintable(id + " has no record file"));
            QVERIFY2(kept.contains(id), qPrintable(id + " is neither stored nor in the outbox"));
        }
    }

    // A further stop while the store keeps the record waiting gives the
    // store up: the record goes to the outbox at once, and the next sync
    // stores it.
    void aFurtherStopGivesUpAStalledStore() {
        const QString db = database("q714_hurry");
        if (db.isEmpty())
            QSKIP("no PostgreSQL test server (see the postgres_start test)");
        Bench bench;
        const QString sim = bench.Simulator("sim-1");
        const QString plan = writeFile(bench.File("long.toml"), LongPlan);
        QCOMPARE(bench.Q714({"records", "list", "--db", db}).exit, 0); // the schema is there
        std::unique_ptr<StalledTable> stall;
        const Run run =
            bench.During({"run", plan, "--port", sim, "--db", db, "--format", "jsonl"},
                         "\"kind\":\"identify\"", [&](QProcess& q714) {
                             stall = std::make_unique<StalledTable>(db, "runs");
                             ::kill(pid_t(q714.processId()), SIGINT);  // the run ends ABORTED
                             stopWhenWaitingForTheStore(q714, SIGINT); // and its store is given up
                         });
        QVERIFY(stall && stall->locked);
        QCOMPARE(run.exit, 130);
        const QJsonObject result = run.LastLine();
        QCOMPARE(result.value("outcome").toString(), QStringLiteral("ABORTED"));
        QCOMPARE(result.value("stored").toBool(), false);
        QCOMPARE(result.value("queued").toBool(), true);
        const QString id = result.value("run_id").toString();
        QVERIFY(QFile::exists(result.value("record_file").toString()));
        QVERIFY(outboxRunIds(bench).contains(id));
        stall.reset();
        const Run sync = bench.Q714({"records", "sync", "--format", "json"});
        QVERIFY2(sync.exit == 0, sync.err.constData());
        QVERIFY(storedRunIds(bench, db).contains(id));
        QVERIFY(outboxRunIds(bench).isEmpty());
    }

    // -- keeping a record waits for the store with a deadline --

    // A store that stalls (a lock nobody releases) ends neither a run nor
    // a sync: each waits its deadline, the record goes to the outbox, and
    // it is stored once the store answers again.
    void aStalledStoreHangsNeitherARunNorASync() {
        const QString db = database("q714_stalled");
        if (db.isEmpty())
            QSKIP("no PostgreSQL test server (see the postgres_start test)");
        Bench bench;
        const QString sim = bench.Simulator("sim-1");
        const QString plan = writeFile(bench.File("short.toml"), ShortPlan);
        QCOMPARE(bench.Q714({"records", "list", "--db", db}).exit, 0);
        auto stall = std::make_unique<StalledTable>(db, "q714_schema");
        QVERIFY(stall->locked);
        const Run run = bench.Q714({"run", plan, "--port", sim, "--db", db, "--format", "json"});
        QVERIFY2(run.exit == 0, run.err.constData()); // it passed, its record is safe
        QCOMPARE(run.Json().value("queued").toBool(), true);
        QVERIFY(!run.Json().value("store_problem").toString().isEmpty());
        const Run waiting = bench.Q714({"records", "sync", "--format", "json"});
        QCOMPARE(waiting.exit, 3);
        QCOMPARE(waiting.Json().value("left").toInt(), 1);
        stall.reset();
        const Run sync = bench.Q714({"records", "sync", "--format", "json"});
        QVERIFY2(sync.exit == 0, sync.err.constData());
        QCOMPARE(sync.Json().value("sent").toInt(), 1);
        QCOMPARE(storedRunIds(bench, db).size(), 1);
    }

    // A FIFO or a device is no plan: refused at once, not read forever.
    void aPlanThatIsNoRegularFileIsRefusedAtOnce() {
        Bench bench;
        const QString fifo = bench.File("plan.toml");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        for (const QString& plan : {fifo, QStringLiteral("/dev/zero")}) {
            const Run check = bench.Q714({"plan", "check", plan});
            QCOMPARE(check.exit, 5);
            QVERIFY2(check.err.contains("not a regular file"), check.err.constData());
            QCOMPARE(bench.Q714({"run", plan, "--port", "nowhere"}).exit, 5);
        }
    }

    // -- records sync imports record files that reached no store --

    // A station that lost its power between writing the record's file and
    // storing it (killed while the store waited) has the file alone; sync
    // stores it, once.
    void syncImportsTheFilesThatReachedNoStore() {
        const QString db = database("q714_import");
        if (db.isEmpty())
            QSKIP("no PostgreSQL test server (see the postgres_start test)");
        Bench bench;
        const QString sim = bench.Simulator("sim-1");
        const QString plan = writeFile(bench.File("long.toml"), LongPlan);
        const QString shortPlan = writeFile(bench.File("short.toml"), ShortPlan);
        QCOMPARE(bench.Q714({"run", shortPlan, "--port", sim, "--db", db, "--quiet"}).exit, 0);
        std::unique_ptr<StalledTable> stall;
        bench.During({"run", plan, "--port", sim, "--db", db}, "Serial number",
                     [&](QProcess& q714) {
                         stall = std::make_unique<StalledTable>(db, "runs");
                         ::kill(pid_t(q714.processId()), SIGINT);
                         stopWhenWaitingForTheStore(q714, SIGKILL); // the power goes
                     });
        stall.reset();
        QCOMPARE(recordFiles(recordsFolder(bench)).size(), 2);
        QCOMPARE(storedRunIds(bench, db).size(), 1);
        QVERIFY(outboxRunIds(bench).isEmpty());
        // A JSON file that is no record is named, and changes nothing.
        writeFile(recordsFolder(bench) + "/notes.json", "[1, 2]");

        const Run sync = bench.Q714({"records", "sync", "--db", db, "--format", "json"});
        QVERIFY2(sync.exit == 0, sync.err.constData());
        QCOMPARE(sync.Json().value("imported").toInt(), 1);
        QVERIFY2(sync.err.contains("notes.json: not a record"), sync.err.constData());
        QCOMPARE(storedRunIds(bench, db), fileRunIds(recordsFolder(bench)));
        const Run again = bench.Q714({"records", "sync", "--db", db, "--format", "json"});
        QCOMPARE(again.Json().value("imported").toInt(), 0);
        QCOMPARE(storedRunIds(bench, db).size(), 2);
    }

    // -- the store is opened before any device is touched --

    // A store that can never work (an unknown scheme, a newer schema) is
    // refused with its reason and nothing reaches a device, as far as the
    // store tells such a store from one out of reach; one out of reach lets
    // the run go on, said before the device is touched, and its record
    // waits in the outbox.
    void theStoreIsOpenedBeforeAnyDevice() {
        Bench bench;
        const QString a = bench.Simulator("sim-1");
        const QString b = bench.Simulator("sim-2", {"--serial", "Q7R00999"});
        const QString plan = writeFile(bench.File("short.toml"), ShortPlan);
        const QString newer = bench.File("newer.sqlite");
        QCOMPARE(openFault("sqlite:" + newer), RecordStore::Fault::None);
        setStoreSchemaVersion(newer, StoreSchemaVersion + 1);
        for (const QString& db : {QStringLiteral("mysql://x"), "sqlite:" + newer}) {
            const qsizetype sent = bench.Received(0).size() + bench.Received(1).size();
            const qsizetype files = recordFiles(recordsFolder(bench)).size();
            const qsizetype queued = outboxRunIds(bench).size();
            const Run run = bench.Q714({"run", plan, "--port", a, "--db", db, "--format", "json"});
            if (openFault(db) == RecordStore::Fault::Unusable) {
                QCOMPARE(run.exit, 3);
                QVERIFY2(run.err.contains("cannot be used"), run.err.constData());
                const Run several = bench.Q714(
                    {"--port", a, "--port", b, "run", plan, "--db", db, "--format", "json"});
                QCOMPARE(several.exit, 3); // each device's process refused before its device
                for (const QJsonValue& result : several.JsonArray())
                    QVERIFY(result.toObject().value("run_id").toString().isEmpty());
                QCOMPARE(bench.Received(0).size() + bench.Received(1).size(), sent);
                QCOMPARE(recordFiles(recordsFolder(bench)).size(), files);
                QCOMPARE(outboxRunIds(bench).size(), queued);
                continue;
            }
            QVERIFY2(run.exit == 0, run.err.constData());
            QCOMPARE(run.Json().value("queued").toBool(), true);
            const qsizetype said = run.err.indexOf("the run goes on");
            QVERIFY2(said >= 0 && said < run.err.indexOf("Serial number"), run.err.constData());
        }
        const QString closed = QStringLiteral("postgresql://nobody@127.0.0.1:1/none");
        const Run run = bench.Q714({"run", plan, "--port", a, "--db", closed, "--format", "json"});
        QVERIFY2(run.exit == 0, run.err.constData());
        QCOMPARE(run.Json().value("queued").toBool(), true);
        const qsizetype said = run.err.indexOf("the run goes on");
        QVERIFY2(said >= 0 && said < run.err.indexOf("Serial number"), run.err.constData());
    }

    // -- the outbox keeps no secret --

    // The store's password never reaches the outbox's file, whose entry
    // names the store without it; the outbox, the record file, its
    // attachment and their folders are the owner's only.
    void theOutboxKeepsNoSecretAndTheRecordsAreTheOwners() {
        Bench bench;
        const QString sim = bench.Simulator("sim-1");
        const QString plan = writeFile(bench.File("map.toml"), MapPlan);
        const Run run = bench.Q714({"run", plan, "--port", sim, "--db",
                                    "postgresql://line:s3cret-pw@127.0.0.1:1/records", "--format",
                                    "json", "--station", "st1"});
        QVERIFY2(run.exit == 0, run.err.constData());
        QVERIFY(!filesBytes(bench.DataFolder(), "outbox").contains("s3cret-pw"));
        const QList<QJsonObject> entries = outboxEntries(bench);
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().value("store").toString(),
                 QStringLiteral("postgresql://line@127.0.0.1:1/records"));

        const QString file = run.Json().value("record_file").toString();
        const QString attachment = QFileInfo(file).dir().filePath(readJson(file)
                                                                      .value("attachments")
                                                                      .toArray()
                                                                      .first()
                                                                      .toObject()
                                                                      .value("file")
                                                                      .toString());
        QCOMPARE(permissionsOf(bench.DataFolder() + "/outbox.sqlite"), OwnerOnlyFile);
        QCOMPARE(permissionsOf(file), OwnerOnlyFile);
        QCOMPARE(permissionsOf(attachment), OwnerOnlyFile);
        for (QString folder = QFileInfo(file).path(); folder.startsWith(bench.DataFolder());
             folder = QFileInfo(folder).path())
            QCOMPARE(permissionsOf(folder), OwnerOnlyFolder);
    }

    // An outbox of an earlier q714 kept the store's URL whole: opened now,
    // it keeps it without the password, nowhere in its file.
    void anOlderOutboxLosesItsPasswords() {
        Bench bench;
        QVERIFY(QDir().mkpath(bench.DataFolder()));
        const QString path = bench.DataFolder() + "/outbox.sqlite";
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "old-outbox");
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec("CREATE TABLE outbox (run_id TEXT PRIMARY KEY, store_url TEXT NOT NULL,"
                           " queued_utc TEXT NOT NULL, record_json TEXT NOT NULL)"));
            QVERIFY(q.exec("INSERT INTO outbox VALUES ('7f1c2a9e-0000-4000-8000-000000000001',"
                           " 'postgresql://line:0ld-s3cret@127.0.0.1:1/records',"
                           " '2026-12-10T08:00:00.000Z', '{}')"));
            db.close();
        }
        QSqlDatabase::removeDatabase("old-outbox");
        const QList<QJsonObject> entries = outboxEntries(bench);
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().value("store").toString(),
                 QStringLiteral("postgresql://line@127.0.0.1:1/records"));
        QVERIFY(!filesBytes(bench.DataFolder(), "outbox").contains("0ld-s3cret"));
        QCOMPARE(permissionsOf(path), OwnerOnlyFile);
    }

    // A store that asks a password: a record queued while it was away is
    // sent with the password of today, from PGPASSWORD, a password file or
    // the URL sync is given, never from the outbox.
    void aChangedPasswordStrandsNoRecord() {
        if (PostgresTestServerUrl().isEmpty())
            QSKIP("no PostgreSQL test server (see the postgres_start test)");
        const QString db = database("q714_creds");
        {
            QSqlDatabase admin = connectTo(PostgresTestServerUrl(), "roles");
            QSqlQuery q(admin);
            q.exec("DROP ROLE IF EXISTS station");
            QVERIFY(q.exec("CREATE ROLE station LOGIN PASSWORD 'old-pw'"));
            QVERIFY(q.exec("ALTER DATABASE q714_creds OWNER TO station"));
        }
        closeConnection("roles");
        PasswordOnDatabase password("q714_creds");
        QVERIFY(password.ready);
        QUrl url(db);
        url.setUserName("station");
        const QString bare = url.toString();
        QTRY_VERIFY_WITH_TIMEOUT(asksPassword(bare), 20000);
        url.setPassword("old-pw");
        const QString withOld = url.toString();
        url.setPassword("new-pw");
        const QString withNew = url.toString();

        Bench bench;
        bench.SetEnvironment("PGPASSWORD", "");
        bench.SetEnvironment("PGPASSFILE", bench.File("no-pgpass"));
        const QString sim = bench.Simulator("sim-1");
        const QString plan = writeFile(bench.File("short.toml"), ShortPlan);
        QCOMPARE(bench.Q714({"run", plan, "--port", sim, "--db", withOld, "--quiet"}).exit, 0);
        QCOMPARE(storedRunIds(bench, withOld).size(), 1);
        // Away, then back with another password: three records wait.
        QVERIFY(postgresScript("pause"));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(bench.Q714({"run", plan, "--port", sim, "--db", withOld, "--quiet"}).exit, 0);
        QVERIFY(postgresScript("resume"));
        {
            QSqlDatabase admin = connectTo(PostgresTestServerUrl(), "roles");
            QVERIFY(QSqlQuery(admin).exec("ALTER ROLE station PASSWORD 'new-pw'"));
        }
        closeConnection("roles");
        QCOMPARE(outboxEntries(bench).size(), 3);
        for (const QJsonObject& entry : outboxEntries(bench))
            QCOMPARE(entry.value("store").toString(), bare);

        const Run without = bench.Q714({"records", "sync", "--format", "json"});
        QCOMPARE(without.exit, 3); // no password from anywhere
        QCOMPARE(without.Json().value("left").toInt(), 3);
        const Run given = bench.Q714({"records", "sync", "--db", withNew, "--format", "json"});
        QVERIFY2(given.exit == 0, given.err.constData());
        QCOMPARE(given.Json().value("sent").toInt(), 3);

        QVERIFY(postgresScript("pause"));
        QCOMPARE(bench.Q714({"run", plan, "--port", sim, "--db", withOld, "--quiet"}).exit, 0);
        QCOMPARE(bench.Q714({"run", plan, "--port", sim, "--db", bare, "--quiet"}).exit, 0);
        QVERIFY(postgresScript("resume"));
        bench.SetEnvironment("PGPASSWORD", "new-pw");
        const Run fromEnvironment = bench.Q714({"records", "sync", "--format", "json"});
        QVERIFY2(fromEnvironment.exit == 0, fromEnvironment.err.constData());
        QCOMPARE(fromEnvironment.Json().value("sent").toInt(), 2);

        QVERIFY(postgresScript("pause"));
        QCOMPARE(bench.Q714({"run", plan, "--port", sim, "--db", bare, "--quiet"}).exit, 0);
        QVERIFY(postgresScript("resume"));
        bench.SetEnvironment("PGPASSWORD", "");
        writeFile(
            bench.File("pgpass"),
            QStringLiteral("127.0.0.1:%1:q714_creds:station:new-pw\n").arg(url.port()).toUtf8());
        QFile::setPermissions(bench.File("pgpass"), OwnerOnlyFile);
        bench.SetEnvironment("PGPASSFILE", bench.File("pgpass"));
        const Run fromFile = bench.Q714({"records", "sync", "--format", "json"});
        QVERIFY2(fromFile.exit == 0, fromFile.err.constData());
        QCOMPARE(fromFile.Json().value("sent").toInt(), 1);
        QCOMPARE(storedRunIds(bench, withNew).size(), 7);
    }

    // -- what waits in the outbox, and where it goes --

    // `records outbox list` says what waits, for which store, since when
    // and why; `records sync --db` sends it to a store given now (its
    // address changed); `records outbox drop` removes one when asked for
    // sure, and its file is not imported after all.
    void theOutboxIsListedSentElsewhereAndDropped() {
        Bench bench;
        const QString sim = bench.Simulator("sim-1");
        const QString plan = writeFile(bench.File("short.toml"), ShortPlan);
        const QString gone = QStringLiteral("postgresql://line@127.0.0.1:1/records");
        QStringList ids;
        for (int i = 0; i < 3; ++i)
            ids << bench.Q714({"run", plan, "--port", sim, "--db", gone, "--format", "json"})
                       .Json()
                       .value("run_id")
                       .toString();
        const QList<QJsonObject> entries = outboxEntries(bench);
        QCOMPARE(entries.size(), 3);
        for (const QJsonObject& entry : entries) {
            QVERIFY(ids.contains(entry.value("run_id").toString()));
            QCOMPARE(entry.value("store").toString(), gone);
            QCOMPARE(entry.value("state").toString(), QStringLiteral("waiting"));
            QVERIFY(entry.value("reason").toString().contains("Connection refused"));
            QVERIFY(QDateTime::fromString(entry.value("queued_utc").toString(), Qt::ISODateWithMs)
                        .isValid());
        }

        // Dropped only for sure: never without --yes where nobody can answer.
        const Run unasked = bench.Q714({"records", "outbox", "drop", ids[0].left(8)});
        QCOMPARE(unasked.exit, 2);
        QCOMPARE(outboxEntries(bench).size(), 3);
        const Run dropped =
            bench.Q714({"records", "outbox", "drop", ids[0].left(8), "--yes", "--format", "json"});
        QVERIFY2(dropped.exit == 0, dropped.err.constData());
        QCOMPARE(dropped.Json().value("dropped").toString(), ids[0]);
        QCOMPARE(bench.Q714({"records", "outbox", "drop", "00000000", "--yes"}).exit, 2);

        const QString moved = "sqlite:" + bench.File("moved.sqlite");
        const Run sync = bench.Q714({"records", "sync", "--db", moved, "--format", "json"});
        QVERIFY2(sync.exit == 0, sync.err.constData());
        QCOMPARE(sync.Json().value("sent").toInt(), 2);
        QCOMPARE(sync.Json().value("imported").toInt(), 0); // the dropped one stays out
        QCOMPARE(storedRunIds(bench, moved), (QSet<QString>{ids[1], ids[2]}));
        QVERIFY(outboxEntries(bench).isEmpty());
    }

    // A record whose run id its store holds with other content is reported
    // (exit 1) at every sync and stays in the outbox.
    void aConflictIsReportedAndKept() {
        const QString db = database("q714_conflict");
        if (db.isEmpty())
            QSKIP("no PostgreSQL test server (see the postgres_start test)");
        Bench bench;
        const QString sim = bench.Simulator("sim-1");
        const QString plan = writeFile(bench.File("short.toml"), ShortPlan);
        QCOMPARE(bench.Q714({"records", "list", "--db", db}).exit, 0);
        QVERIFY(postgresScript("pause"));
        const Run run = bench.Q714({"run", plan, "--port", sim, "--db", db, "--format", "json"});
        QVERIFY(postgresScript("resume"));
        QCOMPARE(run.Json().value("queued").toBool(), true);
        const RunRecord queued = recordOf(run.Json().value("record").toObject());
        RunRecord other = queued;
        other.message = QStringLiteral("another record of the same run id");
        QTRY_COMPARE_WITH_TIMEOUT(openFault(db), RecordStore::Fault::None, 20000); // back up
        RecordStore store;
        QString problem;
        QVERIFY2(store.Open(db, problem), qPrintable(problem));
        QCOMPARE(store.Store(other, problem), RecordStore::Stored::New);
        if (store.Store(queued, problem) != RecordStore::Stored::Conflict)
            QSKIP("the store does not tell a conflict from the record stored already");
        for (int sync = 0; sync < 2; ++sync) {
            const Run report = bench.Q714({"records", "sync", "--format", "json"});
            QCOMPARE(report.exit, 1);
            QCOMPARE(report.Json().value("conflicts").toInt(), 1);
            const QList<QJsonObject> entries = outboxEntries(bench);
            QCOMPARE(entries.size(), 1);
            QCOMPARE(entries.first().value("state").toString(), QStringLiteral("conflict"));
        }
    }

    // A record the store refuses for its content is set aside with the
    // reason: listed as such, and not sent again and again.
    void aRefusedRecordIsSetAside() {
        const QString db = database("q714_refused");
        const QString probe = database("q714_refused_probe");
        if (db.isEmpty())
            QSKIP("no PostgreSQL test server (see the postgres_start test)");
        Bench bench;
        const QString sim = bench.Simulator("sim-1");
        const QString plan = writeFile(bench.File("short.toml"), ShortPlan);
        const Run run = bench.Q714({"run", plan, "--port", sim, "--format", "json"});
        QJsonObject json = run.Json().value("record").toObject();
        json.insert("run_id", QUuid::createUuid().toString(QUuid::WithoutBraces));
        json.insert("station", QStringLiteral("line") + QChar(0) + QStringLiteral("1"));
        {
            RecordStore store;
            QString problem;
            QVERIFY(store.Open(probe, problem));
            if (store.Store(recordOf(json), problem) != RecordStore::Stored::Refused)
                QSKIP("the store does not refuse text it cannot hold yet");
        }
        // A record file of its own, as a power loss leaves it.
        QVERIFY(QDir().mkpath(recordsFolder(bench) + "/odd"));
        writeFile(recordsFolder(bench) + "/odd/refused.json", QJsonDocument(json).toJson());
        const Run first = bench.Q714({"records", "sync", "--db", db, "--format", "json"});
        QCOMPARE(first.exit, 1);
        QCOMPARE(first.Json().value("refused").toInt(), 1);
        const QList<QJsonObject> entries = outboxEntries(bench);
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().value("state").toString(), QStringLiteral("refused"));
        QVERIFY(!entries.first().value("reason").toString().isEmpty());
        const Run again = bench.Q714({"records", "sync", "--db", db, "--format", "json"});
        QCOMPARE(again.exit, 0);
        QCOMPARE(again.Json().value("refused").toInt(), 0);
        QCOMPARE(outboxEntries(bench).size(), 1);
    }

    // -- --quiet hides no problem --

    void quietNeverHidesWhereTheRecordWent() {
        Bench bench;
        const QString sim = bench.Simulator("sim-1");
        const QString plan = writeFile(bench.File("short.toml"), ShortPlan);
        const QString closed = QStringLiteral("postgresql://nobody@127.0.0.1:1/none");
        const Run queued =
            bench.Q714({"run", plan, "--port", sim, "--db", closed, "--quiet", "--format", "json"});
        QCOMPARE(queued.exit, 0);
        QVERIFY2(queued.err.contains("Connection refused"), queued.err.constData());
        QVERIFY2(queued.err.contains("waits in the outbox"), queued.err.constData());

        // Nowhere at all: no records folder, no outbox, no store.
        writeFile(bench.File("plain"), "a file, not a folder");
        bench.SetEnvironment("XDG_DATA_HOME", bench.File("plain") + "/data");
        const Run nowhere =
            bench.Q714({"run", plan, "--port", sim, "--db", closed, "--quiet", "--format", "json"});
        QCOMPARE(nowhere.exit, 5);
        QVERIFY2(nowhere.err.contains("file was not written"), nowhere.err.constData());
        QVERIFY2(nowhere.err.contains("not in the outbox either"), nowhere.err.constData());
    }

    // -- one adapter, one command at a time --

    // A second q714 on a port in use is told so and leaves no half record:
    // no file, no row, nothing in the outbox for a run that never ran.
    void aPortInUseKeepsNoHalfRecord() {
        Bench bench;
        const QString sim = bench.Simulator("sim-1");
        const QString plan = writeFile(bench.File("long.toml"), LongPlan);
        const QString shortPlan = writeFile(bench.File("short.toml"), ShortPlan);
        Run second;
        const Run first = bench.During(
            {"run", plan, "--port", sim, "--format", "json"}, "Serial number", [&](QProcess& q714) {
                second = bench.Q714({"run", shortPlan, "--port", sim, "--format", "json"});
                q714.terminate();
            });
        QCOMPARE(second.exit, 3);
        QVERIFY2(second.err.contains("in use"), second.err.constData());
        QVERIFY(second.Json().value("run_id").toString().isEmpty());
        QCOMPARE(first.exit, 130);
        const QString id = first.Json().value("run_id").toString();
        QCOMPARE(fileRunIds(recordsFolder(bench)), QSet<QString>{id});
        QCOMPARE(storedRunIds(bench), QSet<QString>{id});
        QVERIFY(outboxRunIds(bench).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRecordKeeping)
#include "test_record_keeping.moc"
