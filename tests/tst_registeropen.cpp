// The site register as ordan-cli meets it: an address read exactly (a
// mistake or a secret refused before anything is made, and never shown),
// a register checked whole before a run writes, one opened read-only where
// nothing may be written, results kept as facts and worded when shown, and
// what its output holds (CSV, JSON, import, MAC, controls). ordan-cli as a
// process, the module simulator on a pseudo-terminal.
#include "cliprocess.h"
#include "engine/register/registerruns.h"
#include "engine/register/siteregister.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace siteregister;

namespace
{

const QString macA = QStringLiteral("02:00:00:00:0B:02");

// ordan-cli in `folder`, with ORDAN_REGISTER set to `environment` (the
// test's in-memory register when empty), as `user` when given.
cliprocess::Result runIn(const QString &folder, const QStringList &arguments,
                         const QString &environment = QString(), const QString &user = QString())
{
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!environment.isEmpty())
        env.insert(QStringLiteral("ORDAN_REGISTER"), environment);
    env.insert(QStringLiteral("ORDAN_STATION"), QStringLiteral("LAB\\B1\u202Eevil"));
    cli.setProcessEnvironment(env);
    cli.setWorkingDirectory(folder);
    if (user.isEmpty())
        cli.start(QStringLiteral(ORDAN_CLI_PATH), arguments);
    else
        cli.start(QStringLiteral("runuser"),
                  QStringList{"-u", user, "--", QStringLiteral(ORDAN_CLI_PATH)} + arguments);
    return cliprocess::finish(cli);
}

// A register of `count` modules verified by an import, closed.
void makeRegister(const QString &file, int count)
{
    SiteRegister reg;
    QString error;
    Location where;
    QVERIFY2(parseLocation(file, &where, &error) && reg.open(where, &error), qPrintable(error));
    QList<RowEntry> rows;
    for (int i = 0; i < count; ++i) {
        RowEntry row;
        row.time = timeText(1767000000000 + i * 1000LL);
        row.port = QStringLiteral("/dev/ttyUSB0");
        row.values = {
            {ModuleField::Mac, QStringLiteral("02:00:00:00:%1:%2")
                                   .arg(i / 256, 2, 16, QLatin1Char('0'))
                                   .arg(i % 256, 2, 16, QLatin1Char('0'))},
            {ModuleField::Ip, QStringLiteral("10.9.%1.%2").arg(i / 200).arg(i % 200 + 1)}};
        row.result = QStringLiteral("verified");
        rows << row;
    }
    int added = 0;
    QVERIFY2(RegisterRuns(reg).importRows(RunInfo::here("import"), rows, &added, &error),
             qPrintable(error));
    QCOMPARE(added, count);
}

// Runs SQL on a register file, outside the program.
void sql(const QString &file, const QStringList &statements)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "outside");
        db.setDatabaseName(file);
        QVERIFY(db.open());
        for (const QString &statement : statements) {
            QSqlQuery query(db);
            QVERIFY2(query.exec(statement), qPrintable(statement));
        }
    }
    QSqlDatabase::removeDatabase("outside");
}

QStringList everything(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

} // namespace

class RegisterOpenTest : public QObject
{
    Q_OBJECT

private slots:
    void addressRefused_data();
    void addressRefused();
    void addressTracedAsShown();
    void damageStopsTheRun_data();
    void damageStopsTheRun();
    void readOnlyFolder();
    void factsOfAnOlderRegister();
    void outputOfTheRegister();
    void importRefused_data();
    void importRefused();
};

void RegisterOpenTest::addressRefused_data()
{
    // An address given to --register or in ORDAN_REGISTER, the secret it
    // carries (none: a typing mistake), and the reason given.
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("inEnvironment");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("reason");
    const QString form = "a PostgreSQL register is written postgresql://USER@HOST[:PORT]/DB";
    const QString password = "it carries a password";
    const QString option = "its query holds a password option";
    QTest::newRow("one slash") << "postgresql:/ordan@host/db" << false << "" << form;
    QTest::newRow("no slash") << "postgresql:ordan@host/db" << true << "" << form;
    QTest::newRow("no scheme's colon") << "postgresql@host/db" << false << "" << form;
    QTest::newRow("keyword string")
        << "host=db.example.org dbname=site user=ordan password=Sup3rSecret" << true
        << "Sup3rSecret"
        << "libpq keyword string";
    QTest::newRow("slash in the password")
        << "postgresql://ordan:Sup3r/Secret@db.example.org/site" << false << "Sup3r" << password;
    QTest::newRow("? in the password") << "postgresql://ordan:pa?Sup3rSecret@db.example.org/site"
                                       << true << "Sup3rSecret" << password;
    QTest::newRow("password option")
        << "postgresql://ordan@db.example.org/site?password=Sup3rSecret" << false << "Sup3rSecret"
        << option;
    QTest::newRow("sslpassword option")
        << "postgresql://ordan@db.example.org/site?sslpassword=Sup3rSecret" << true << "Sup3rSecret"
        << option;
    QTest::newRow("a pass key in any case")
        << "postgres://ordan@db.example.org/site?PassFile=Sup3rSecret" << false << "Sup3rSecret"
        << option;
    QTest::newRow("a secret as a key")
        << "postgresql://ordan@db.example.org/site?Sup3rSecret" << false << "Sup3rSecret"
        << "its query holds an option this program does not pass on";
    QTest::newRow("another driver's scheme")
        << "postgres+psycopg://ordan:Sup3rSecret@db.example.org/site" << true << "Sup3rSecret"
        << form;
    QTest::newRow("no scheme") << "ordan:Sup3rSecret@db.example.org/site" << false << "Sup3rSecret"
                               << "an address of another kind";
    QTest::newRow("port 0502") << "postgresql://ordan@127.0.0.1:0502/db" << false << ""
                               << "\"0502\" is not a TCP port";
    QTest::newRow("no name to look up") << "postgresql://ordan@300.1.1.1:5432/db" << true << ""
                                        << "\"300.1.1.1\" is not an IPv4 address";
    QTest::newRow("a value no option takes")
        << "postgresql://ordan@db.example.org/site?application_name=Sup3r%20Secret" << false
        << "Sup3r"
        << "application_name is 1-63 letters";
}

void RegisterOpenTest::addressRefused()
{
    QFETCH(QString, address);
    QFETCH(bool, inEnvironment);
    QFETCH(QString, secret);
    QFETCH(QString, reason);
    QTemporaryDir here;
    QTemporaryDir elsewhere;
    cliprocess::Simulator sim({"--link", elsewhere.filePath("tty")});
    QStringList arguments{"write",    sim.path,     "--ip",  "192.168.0.36",
                          "--record", "record.csv", "--log", "trace.log"};
    if (!inEnvironment)
        arguments << "--register" << address;
    const cliprocess::Result r = runIn(here.path(), arguments, inEnvironment ? address : QString());
    QVERIFY2(r.exitCode == 2, r.err.constData());
    QVERIFY2(r.err.startsWith(inEnvironment ? "ordan-cli: ORDAN_REGISTER: the register"
                                            : "ordan-cli: the register") &&
                 r.err.contains(reason.toUtf8()),
             r.err.constData());
    // Nothing made: no register, no folder, no record, no trace.
    QCOMPARE(everything(here.path()), QStringList());
    QVERIFY(sim.commands().isEmpty());
    if (!secret.isEmpty())
        QVERIFY2(!r.out.contains(secret.toUtf8()) && !r.err.contains(secret.toUtf8()),
                 r.err.constData());
}

void RegisterOpenTest::addressTracedAsShown()
{
    // An address that is a register's, with options, on a server that is
    // not there: the trace and the messages name it without its query.
    QTemporaryDir here;
    QTemporaryDir elsewhere;
    cliprocess::Simulator sim({"--link", elsewhere.filePath("tty")});
    const QString address = QStringLiteral(
        "postgresql://ordan@127.0.0.1:1/site?application_name=Sup3rSecret&connect_timeout=2");
    const cliprocess::Result r = runIn(here.path(), {"write", sim.path, "--ip", "192.168.0.36",
                                                     "--log", "trace.log", "--register", address});
    QVERIFY2(r.exitCode == 3 && r.err.contains("postgresql://ordan@127.0.0.1:1/site"),
             r.err.constData());
    QFile trace(here.filePath("trace.log"));
    QVERIFY(trace.open(QIODevice::ReadOnly));
    const QByteArray traced = trace.readAll();
    QVERIFY2(traced.contains("--register postgresql://ordan@127.0.0.1:1/site"), traced.constData());
    QVERIFY(!traced.contains("Sup3rSecret") && !r.err.contains("Sup3rSecret"));
    QVERIFY(sim.commands().isEmpty());
}

void RegisterOpenTest::damageStopsTheRun_data()
{
    // What is done to a register of 300 modules, and the reason given.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("reason");
    QTest::newRow("random bytes over a table's page") << "page"
                                                      << "is damaged";
    QTest::newRow("random bytes over the last page") << "last page"
                                                     << "is damaged";
    QTest::newRow("a column renamed") << "column"
                                      << "is damaged: its table modules has no column ip";
    QTest::newRow("a file of 0 bytes") << "empty"
                                       << "is an empty file (0 bytes), not a register";
}

void RegisterOpenTest::damageStopsTheRun()
{
    QFETCH(QString, damage);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString file = dir.filePath("register.sqlite");
    if (damage == "empty") {
        QFile empty(file);
        QVERIFY(empty.open(QIODevice::WriteOnly));
    } else {
        makeRegister(file, 300);
    }
    if (damage == "column")
        sql(file, {"ALTER TABLE modules RENAME COLUMN ip TO address"});
    if (damage.endsWith("page")) {
        int page = 0;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "pages");
            db.setDatabaseName(file);
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec(damage == "page"
                                   ? "SELECT rootpage FROM sqlite_master WHERE name = 'modules'"
                                   : "SELECT page_count FROM pragma_page_count()") &&
                    query.next());
            page = query.value(0).toInt();
        }
        QSqlDatabase::removeDatabase("pages");
        QFile bytes(file);
        QVERIFY(page > 1 && bytes.open(QIODevice::ReadWrite));
        QByteArray noise(4096, '\0');
        QRandomGenerator random(20260105);
        for (char &byte : noise)
            byte = char(random.bounded(256));
        QVERIFY(bytes.seek(qint64(page - 1) * 4096) && bytes.write(noise) == noise.size());
    }
    cliprocess::Simulator sim({"--link", dir.filePath("tty")});
    const cliprocess::Result r =
        runIn(dir.path(), {"write", sim.path, "--ip", "192.168.0.35", "--register", file});
    QVERIFY2(r.exitCode == 3 && r.err.contains(reason.toUtf8()), r.err.constData());
    QCOMPARE(sim.commands(), QStringList());
}

void RegisterOpenTest::readOnlyFolder()
{
    // The register in a folder nobody may write to, and the file itself
    // read-only: show, history and export read it, and change nothing.
    QTemporaryDir dir;
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner | QFile::ReadOther |
                                                  QFile::ExeOther));
    const QString folder = dir.filePath("ro");
    QVERIFY(QDir().mkdir(folder));
    const QString file = folder + "/register.sqlite";
    makeRegister(file, 3);
    const QStringList before = everything(folder);
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadOther));
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                              QFile::ExeOther));
    // root writes anywhere: the commands run as nobody.
    const QString user = ::geteuid() == 0 ? QStringLiteral("nobody") : QString();
    const QString mac = QStringLiteral("02:00:00:00:00:01");
    cliprocess::Result r = runIn(folder, {"register", "show", mac, "--register", file}, {}, user);
    QVERIFY2(r.exitCode == 0 && r.out.contains("module " + mac.toUtf8()), r.err.constData());
    r = runIn(folder, {"register", "history", mac, "--register", file}, {}, user);
    QVERIFY2(r.exitCode == 0 && r.out.contains("verified"), r.err.constData());
    r = runIn(folder, {"register", "export", "--csv", "--register", file}, {}, user);
    QVERIFY2(r.exitCode == 0 && r.out.count('\n') == 4, r.err.constData());
    QCOMPARE(everything(folder), before);
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // A register not made yet reads as an empty one, and is not made.
    r = runIn(dir.path(), {"register", "show", mac, "--register", dir.filePath("none.sqlite")});
    QVERIFY2(r.exitCode == 4 && r.err.contains("knows no module"), r.err.constData());
    QVERIFY(!QFile::exists(dir.filePath("none.sqlite")));
    // So does SQLite's register in memory, new at every opening.
    r = runIn(dir.path(), {"register", "show", mac, "--register", ":memory:"});
    QVERIFY2(r.exitCode == 4 && r.err.contains("knows no module"), r.err.constData());
}

void RegisterOpenTest::factsOfAnOlderRegister()
{
    // A register of the first version, its results and notes in words
    // (one note in Russian, one that is no note of this program's): its
    // history is worded anew in the reader's language, the note not read
    // kept as it was.
    QTemporaryDir dir;
    const QString file = dir.filePath("v1.sqlite");
    const QString id = "INTEGER PRIMARY KEY AUTOINCREMENT";
    const QString modules = QStringLiteral(
        "CREATE TABLE modules (mac TEXT PRIMARY KEY, first_seen TEXT NOT NULL, first_ms BIGINT "
        "NOT NULL, last_seen TEXT NOT NULL, last_ms BIGINT NOT NULL, verified TEXT, verified_ms "
        "BIGINT, ip TEXT, vals TEXT, run_id BIGINT REFERENCES runs (id), plan_row INTEGER, port "
        "TEXT, replaced_by TEXT)");
    const QString claims = QStringLiteral(
        "CREATE TABLE claims (plan_hash TEXT NOT NULL, plan_row INTEGER NOT NULL, run_id BIGINT "
        "NOT NULL REFERENCES runs (id), station TEXT NOT NULL, state TEXT NOT NULL, since_ms "
        "BIGINT NOT NULL, lease_until_ms BIGINT NOT NULL, mac TEXT NOT NULL, PRIMARY KEY "
        "(plan_hash, plan_row))");
    QStringList fixture;
    fixture << "CREATE TABLE register_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)";
    fixture << "INSERT INTO register_meta VALUES ('schema_version', '1')";
    fixture
        << ("CREATE TABLE runs (id " + id +
            ", tool TEXT NOT NULL, station TEXT NOT NULL, username TEXT NOT NULL, plan_path TEXT "
            "NOT NULL, plan_hash TEXT NOT NULL, record TEXT NOT NULL, started TEXT NOT NULL, "
            "started_ms BIGINT NOT NULL, ended TEXT, ended_ms BIGINT)");
    fixture
        << ("CREATE TABLE rows (id " + id +
            ", run_id BIGINT NOT NULL REFERENCES runs (id), time TEXT NOT NULL, at_ms BIGINT NOT "
            "NULL, plan_row INTEGER NOT NULL, port TEXT NOT NULL, mac TEXT NOT NULL, planned "
            "TEXT NOT NULL, read_back TEXT NOT NULL, result TEXT NOT NULL, verified INTEGER NOT "
            "NULL, UNIQUE (time, port, mac))");
    fixture << modules << claims;
    fixture
        << ("CREATE TABLE rewrites (id " + id +
            ", run_id BIGINT NOT NULL REFERENCES runs (id), time TEXT NOT NULL, at_ms BIGINT NOT "
            "NULL, mac TEXT NOT NULL, plan_row INTEGER NOT NULL, previous TEXT NOT NULL)");
    fixture << ("INSERT INTO runs VALUES (1, 'ordan-site', 'st-1', 'ann', '/p/site.csv', 'h', '', "
                "'2026-01-05T10:00:00.000+03:00', 1767596400000, NULL, NULL)");
    fixture << ("INSERT INTO rows VALUES (1, 1, '2026-01-05T10:00:01.000+03:00', 1767596401000, 3, "
                "'/dev/ttyUSB0', '" +
                macA +
                "', 'ip=10.70.0.82', '', "
                "'refused: ip after sending ip; no restart was sent', 0)");
    fixture << ("INSERT INTO rows VALUES (2, 1, '2026-01-05T10:00:02.000+03:00', 1767596402000, 3, "
                "'/dev/ttyUSB0', '" +
                macA + "', 'ip=10.70.0.82', 'ip=10.70.0.82', 'verified', 1)");
    fixture << ("INSERT INTO rows VALUES (3, 1, '2026-01-05T10:00:03.000+03:00', 1767596403000, 3, "
                "'/dev/ttyUSB0', '" +
                macA + "', '', '', 'written by hand', 0)");
    fixture
        << ("INSERT INTO rewrites VALUES (1, 1, '2026-01-05T10:00:04.000+03:00', 1767596404000, '" +
            macA +
            "', 4, 'он был проверен как 10.70.0.82 (строка 3 из site.csv, st-1, "
            "2026-01-05T10:00:02.000+03:00); 10.70.0.90 занят модулем 02:00:00:00:0B:03, "
            "проверен как 10.70.0.90 (на /dev/ttyUSB1, st-2, 2026-01-04T09:00:00.000+03:00)')");
    fixture
        << ("INSERT INTO rewrites VALUES (2, 1, '2026-01-05T10:00:05.000+03:00', 1767596405000, '" +
            macA + "', 5, 'заметка без фактов')");
    sql(file, fixture);
    const cliprocess::Result r =
        runIn(dir.path(), {"register", "history", macA, "--json", "--register", file});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QJsonArray entries = QJsonDocument::fromJson(r.out).array();
    QCOMPARE(entries.size(), 5);
    QCOMPARE(entries[0]["result"].toString(),
             QStringLiteral("refused: ip after sending ip; no restart was sent"));
    QCOMPARE(entries[0]["code"].toString(), QStringLiteral("refused"));
    QCOMPARE(entries[1]["result"].toString(), QStringLiteral("verified"));
    QCOMPARE(entries[2]["code"].toString(), QStringLiteral("text"));
    QCOMPARE(entries[2]["result"].toString(), QStringLiteral("written by hand"));
    QCOMPARE(entries[3]["previous"].toString(),
             QStringLiteral("it was verified as 10.70.0.82 (row 3 of site.csv, st-1, "
                            "2026-01-05T10:00:02.000+03:00); 10.70.0.90 is held by "
                            "02:00:00:00:0B:03, verified as 10.70.0.90 (on /dev/ttyUSB1, st-2, "
                            "2026-01-04T09:00:00.000+03:00)"));
    QCOMPARE(entries[4]["previous"].toString(), QStringLiteral("заметка без фактов"));
    // Stored as facts now: a code and values, the note's facts by name.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "facts");
    db.setDatabaseName(file);
    QVERIFY(db.open());
    QSqlQuery query(db);
    QVERIFY(query.exec("SELECT result, facts FROM rows WHERE id = 1") && query.next());
    QCOMPARE(query.value(0).toString() + " " + query.value(1).toString(),
             QStringLiteral("refused field=ip;sent=ip"));
    QVERIFY(query.exec("SELECT previous FROM rewrites WHERE id = 1") && query.next());
    const QString note = query.value(0).toString();
    QVERIFY2(note.contains("held.ip=10.70.0.90;") &&
                 note.contains("holder.mac=02:00:00:00:0B:03;") && note.contains("was.row=3;"),
             qPrintable(note));
    query = QSqlQuery();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("facts");
}

void RegisterOpenTest::outputOfTheRegister()
{
    // A module that gives its MAC in lower case, written from a station
    // whose name holds a backslash and a right-to-left override.
    QTemporaryDir dir;
    const QString file = dir.filePath("register.sqlite");
    cliprocess::Simulator sim({"--link", dir.filePath("tty"), "--mac", macA.toLower()});
    cliprocess::Result r = runIn(dir.path(), {"write", sim.path, "--ip", "192.168.0.33", "--json",
                                              "--record", "record.csv", "--register", file});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QJsonObject written = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(written["mac"].toString(), macA);
    QCOMPARE(written["verified"], QJsonValue(true));
    QCOMPARE(cliprocess::recordOf(dir.filePath("record.csv")).value(0)["mac"], macA);
    r = runIn(dir.path(), {"register", "show", macA, "--register", file});
    QVERIFY2(r.out.contains("module " + macA.toUtf8()) && r.out.contains("LAB\\\\B1\\u202eevil") &&
                 !r.out.contains("\u202E"),
             r.out.constData());
    // The export, escaped once: the backslash kept, the override escaped.
    r = runIn(dir.path(), {"register", "export", "--csv", "--register", file});
    const QStringList rows = QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 2);
    QVERIFY2(cliprocess::csvCells(rows.at(1)).contains("LAB\\B1\\u202eevil"), r.out.constData());
    QVERIFY(cliprocess::csvCells(rows.at(1)).contains(macA));

    // A register that does not take the row: right on the module, not
    // verified.
    sql(file, {"CREATE TRIGGER refused BEFORE INSERT ON rows BEGIN SELECT RAISE(ABORT, 'the test "
               "refuses rows'); END"});
    r = runIn(dir.path(),
              {"write", sim.path, "--ip", "192.168.0.34", "--json", "--register", file});
    written = QJsonDocument::fromJson(r.out).object();
    QVERIFY2(r.exitCode == 3, r.err.constData());
    QCOMPARE(written["verified"], QJsonValue(false));
    QCOMPARE(written["on_module"], QJsonValue(true));
    QCOMPARE(written["registered"], QJsonValue(false));
}

void RegisterOpenTest::importRefused_data()
{
    // A record's row with a cell that is no value, and the reason.
    QTest::addColumn<QString>("cells");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a formula as the address") << "'=1+2,255.255.255.0,"
                                              << "ip \"=1+2\" is not an IPv4 address";
    QTest::newRow("a mask with a gap") << "10.0.9.5,255.0.255.0,"
                                       << "mask \"255.0.255.0\" is not a subnet mask";
    QTest::newRow("a planned port with a leading zero") << "10.0.9.5,255.255.255.0,tcp_port=0502"
                                                        << "tcp_port \"0502\" is not";
}

void RegisterOpenTest::importRefused()
{
    QFETCH(QString, cells);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QFile record(dir.filePath("record.csv"));
    QVERIFY(record.open(QIODevice::WriteOnly));
    record.write("time,port,mac,ip,mask,planned,result\r\n"
                 "2026-01-05T10:00:00.000+03:00,/dev/ttyUSB0," +
                 macA.toUtf8() + "," + cells.toUtf8() + ",verified\r\n");
    record.close();
    const QString file = dir.filePath("register.sqlite");
    const cliprocess::Result r =
        runIn(dir.path(), {"register", "import", record.fileName(), "--register", file});
    QVERIFY2(r.exitCode == 2 && r.err.contains(reason.toUtf8()) &&
                 r.err.contains("nothing was imported"),
             r.err.constData());
    QVERIFY(!QFile::exists(file));
}

QTEST_GUILESS_MAIN(RegisterOpenTest)
#include "tst_registeropen.moc"
