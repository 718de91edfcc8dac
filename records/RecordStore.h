#pragma once
// Where the records of every run are kept, behind one small interface with
// two back-ends through Qt SQL:
//   sqlite:PATH                                  one file, nothing to set up
//   postgresql://user[:password]@host[:port]/db  one database for a line of
//                                                stations (Qt's QPSQL driver;
//                                                PGPASSWORD works too)
// The schema is versioned; opening a store reads its version and migrates
// it forward only when it is missing or older. The run id is the primary
// key: storing a record twice keeps the first and says so (the same content)
// or refuses the second (other content), which is what makes re-sending
// from the outbox safe. Storing needs no more than SELECT and INSERT.
//
// Every operation ends by itself: on PostgreSQL the connection is made within
// a few seconds, the server ends a statement or a wait for a lock that lasts
// too long, and a server that stops answering altogether has the connection
// cut after a few seconds more (see RecordStore.cpp). A RecordStore belongs to
// the thread that creates it: it is opened, used and destroyed there.

#include "TestRecord.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

inline constexpr int StoreSchemaVersion = 1;

struct RecordFilter {
    QString serial; // encoder serial
    QString station;
    std::optional<Outcome> outcome;
    QDateTime since; // started at or after (UTC); invalid: any time
    int limit = 0;   // 0: all
};

// One line of a listing.
struct RecordSummary {
    QString runId;
    QString station;
    QString encoderSerial;
    QString planName;
    QString planVersion;
    Outcome outcome = Outcome::Pass;
    QDateTime started;
    QDateTime ended;
};

class StoreConnection;

class RecordStore {
public:
    RecordStore();
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    // The SQLite file in the user's data folder of q714.
    static QString DefaultUrl();
    // The URL with any password replaced by "***", for messages.
    static QString ShownUrl(const QString& url);

    // Connects (an empty url: DefaultUrl()) and reads the schema version.
    // A store of the current schema is used as it is; a missing or older
    // schema is created or brought up to StoreSchemaVersion, when the user
    // may (the store's owner, `q714 records migrate`; a station's role that
    // may only read and insert is told to ask for that); a store of a newer
    // schema than this program knows is refused, not touched. False with the
    // reason and LastFault().
    bool Open(const QString& url, QString& problem);
    bool IsOpen() const;
    QString Url() const { return url; }

    // How a store went: stored now; the same record was there already; a
    // record of the same run id with other content is there (a conflict,
    // never overwritten); the store refused this record for its content (it
    // would be refused again: it is set aside, not retried); or it failed
    // (LastFault() tells an outage from a store that cannot be used).
    enum class Stored { New, AlreadyThere, Conflict, Refused, Failed };
    // Stores the record and its steps, measurements and attachments in one
    // transaction.
    Stored Store(const RunRecord& record, QString& problem);

    // What the last failed operation met: an outage (the server cannot be
    // reached now: refused, timed out, shutting down or starting up, the
    // connection lost; a record then waits in the outbox) or a store that
    // can never work as given (wrong credentials, unknown user, database or
    // scheme, no database name, a newer schema, a file that is no store, a
    // missing privilege; refused before any device is touched). None after a
    // Conflict or Refused: those are the record's.
    enum class Fault { None, Outage, Unusable };
    Fault LastFault() const { return fault; }

    // Newest first.
    std::optional<QList<RecordSummary>> List(const RecordFilter& filter, QString& problem);
    // The whole record; `runId` may be a unique prefix of at least 8
    // characters. Empty (and `problem` empty) when there is none.
    std::optional<RunRecord> Load(const QString& runId, QString& problem);
    // Whole records for export, newest first.
    std::optional<QList<RunRecord>> LoadAll(const RecordFilter& filter, QString& problem);

    int SchemaVersion() const { return schemaVersion; }
    // The version the store held when it was opened (0: it had no tables);
    // below SchemaVersion() when Open migrated it.
    int FoundSchemaVersion() const { return foundVersion; }

private:
    struct SchemaState {
        bool table = false; // q714_schema is there
        int version = 0;    // 0: no version (no store yet)
    };

    bool openStore(QString& problem);
    bool readSchema(SchemaState& state);
    QString newerSchema(int version) const;
    bool migrate(SchemaState found, QString& problem);
    QString mayNotMigrate(int found) const;
    Stored storeRecord(const RunRecord& record, QString& problem);
    Stored refusedOrFailed(const RunRecord& record, QString& problem);
    bool usable(QString& problem);
    // False, with the reason and Fault::Unusable.
    bool unusable(QString& problem, const QString& reason);
    // False, with the store's reason for the last failed statement and its
    // fault.
    bool failed(QString& problem);
    // The store's reason for the last failed statement, after its URL.
    QString failure() const;
    void close();

    QString url;
    std::unique_ptr<StoreConnection> connection;
    int schemaVersion = 0;
    int foundVersion = 0;
    Fault fault = Fault::None;
};
