-- Schema of a stand-in database: one SQLite file per service, LISTENER/SERVICE.sqlite under
-- the folder named by QOLTIK_ORACLE_STANDIN. The stand-in client runs the tool's SELECT
-- statements on these tables as sent, so each table carries the name and the column names
-- of the Oracle view it stands for, and a wrong column or join fails or gives wrong rows as
-- it would on Oracle.
--
-- Types follow Oracle: VARCHAR2(n) holds at most n bytes (checked below) and gives a fetch
-- element of n + 1 bytes; NUMBER is numeric; DATE holds 'YYYY-MM-DD HH:MM:SS' text. An
-- absent value is NULL, never '' (Oracle has no empty text). Column names holding '#' are
-- quoted here; statements may write them bare, the stand-in quotes them before SQLite sees
-- them.
--
-- The views hold what the instance would show. Keep them consistent with each other, as
-- Oracle's are: every datafile appears in dba_data_files and v$datafile with the same number
-- and has a v$backup row; every tablespace appears in dba_tablespaces and v$tablespace.

-- The instance (one row).
CREATE TABLE v$instance (
    instance_number NUMBER,
    instance_name   VARCHAR2(16) NOT NULL CHECK (length(CAST(instance_name AS BLOB)) <= 16),
    host_name       VARCHAR2(64) CHECK (length(CAST(host_name AS BLOB)) <= 64),
    version         VARCHAR2(17) NOT NULL CHECK (length(CAST(version AS BLOB)) <= 17),
    startup_time    DATE,
    status          VARCHAR2(12) CHECK (length(CAST(status AS BLOB)) <= 12)
);

-- The database (one row). log_mode is 'ARCHIVELOG' or 'NOARCHIVELOG'; open_mode 'READ WRITE',
-- 'READ ONLY' or 'MOUNTED'. current_scn advances with every change the stand-in makes.
CREATE TABLE v$database (
    dbid        NUMBER,
    name        VARCHAR2(9) NOT NULL CHECK (length(CAST(name AS BLOB)) <= 9),
    created     DATE,
    log_mode    VARCHAR2(12) NOT NULL CHECK (length(CAST(log_mode AS BLOB)) <= 12),
    open_mode   VARCHAR2(20) NOT NULL CHECK (length(CAST(open_mode AS BLOB)) <= 20),
    current_scn NUMBER NOT NULL DEFAULT 1
);

-- Tablespaces. status is 'ONLINE', 'OFFLINE' or 'READ ONLY'; contents 'PERMANENT', 'UNDO' or
-- 'TEMPORARY'.
CREATE TABLE dba_tablespaces (
    tablespace_name VARCHAR2(30) PRIMARY KEY CHECK (length(CAST(tablespace_name AS BLOB)) <= 30),
    block_size      NUMBER,
    status          VARCHAR2(9) NOT NULL CHECK (length(CAST(status AS BLOB)) <= 9),
    contents        VARCHAR2(9) NOT NULL CHECK (length(CAST(contents AS BLOB)) <= 9),
    logging         VARCHAR2(9) CHECK (length(CAST(logging AS BLOB)) <= 9)
);

-- Datafiles as the data dictionary sees them (temporary files are not listed).
CREATE TABLE dba_data_files (
    file_name       VARCHAR2(513) NOT NULL CHECK (length(CAST(file_name AS BLOB)) <= 513),
    file_id         NUMBER PRIMARY KEY,
    tablespace_name VARCHAR2(30) NOT NULL CHECK (length(CAST(tablespace_name AS BLOB)) <= 30),
    bytes           NUMBER,
    status          VARCHAR2(9) CHECK (length(CAST(status AS BLOB)) <= 9),
    online_status   VARCHAR2(7) CHECK (length(CAST(online_status AS BLOB)) <= 7)
);

-- Tablespaces as the control file sees them.
CREATE TABLE v$tablespace (
    "ts#" NUMBER PRIMARY KEY,
    name  VARCHAR2(30) NOT NULL CHECK (length(CAST(name AS BLOB)) <= 30)
);

-- Datafiles as the control file sees them.
CREATE TABLE v$datafile (
    "file#" NUMBER PRIMARY KEY,
    "ts#"   NUMBER NOT NULL,
    status  VARCHAR2(7) CHECK (length(CAST(status AS BLOB)) <= 7),
    enabled VARCHAR2(10) CHECK (length(CAST(enabled AS BLOB)) <= 10),
    bytes   NUMBER,
    name    VARCHAR2(513) NOT NULL CHECK (length(CAST(name AS BLOB)) <= 513)
);

-- Backup state of each datafile: status 'ACTIVE' while its tablespace is in backup mode,
-- 'NOT ACTIVE' otherwise; change# and time of the last BEGIN BACKUP.
CREATE TABLE v$backup (
    "file#"   NUMBER PRIMARY KEY,
    status    VARCHAR2(18) NOT NULL CHECK (length(CAST(status AS BLOB)) <= 18),
    "change#" NUMBER,
    time      DATE
);

-- Online redo log groups. status is 'CURRENT', 'ACTIVE', 'INACTIVE' or 'UNUSED'.
CREATE TABLE v$log (
    "group#"        NUMBER PRIMARY KEY,
    "thread#"       NUMBER NOT NULL DEFAULT 1,
    "sequence#"     NUMBER NOT NULL,
    bytes           NUMBER,
    members         NUMBER,
    archived        VARCHAR2(3) CHECK (length(CAST(archived AS BLOB)) <= 3),
    status          VARCHAR2(16) NOT NULL CHECK (length(CAST(status AS BLOB)) <= 16),
    "first_change#" NUMBER,
    first_time      DATE
);

-- Members (files) of the online redo log groups.
CREATE TABLE v$logfile (
    "group#" NUMBER NOT NULL,
    status   VARCHAR2(7) CHECK (length(CAST(status AS BLOB)) <= 7),
    type     VARCHAR2(7) CHECK (length(CAST(type AS BLOB)) <= 7),
    member   VARCHAR2(513) NOT NULL CHECK (length(CAST(member AS BLOB)) <= 513)
);

-- Archived redo logs, one row per archived copy.
CREATE TABLE v$archived_log (
    recid           NUMBER PRIMARY KEY,
    name            VARCHAR2(513) CHECK (length(CAST(name AS BLOB)) <= 513),
    dest_id         NUMBER,
    "thread#"       NUMBER NOT NULL DEFAULT 1,
    "sequence#"     NUMBER NOT NULL,
    "first_change#" NUMBER NOT NULL,
    "next_change#"  NUMBER,
    completion_time DATE,
    archived        VARCHAR2(3) CHECK (length(CAST(archived AS BLOB)) <= 3),
    deleted         VARCHAR2(3) CHECK (length(CAST(deleted AS BLOB)) <= 3),
    status          VARCHAR2(1) CHECK (length(CAST(status AS BLOB)) <= 1)
);

-- Initialisation parameters. The stand-in reads user_dump_dest (folder of the session trace
-- files), tracefile_identifier (NULL when unset), log_archive_dest_1 ('LOCATION=<folder>')
-- and log_archive_format (%t thread, %s sequence).
CREATE TABLE v$parameter (
    num   NUMBER,
    name  VARCHAR2(80) PRIMARY KEY CHECK (length(CAST(name AS BLOB)) <= 80),
    type  NUMBER,
    value VARCHAR2(4000) CHECK (length(CAST(value AS BLOB)) <= 4000)
);

-- Sessions. The stand-in adds a row for each session it opens and removes it at logoff, or
-- at a later logon when the client's process ended without logging off:
-- audsid is what sys_context('userenv', 'sessionid') gives (4294967295 for every SYSDBA
-- session, as on Oracle), process the client's process id, paddr the v$process.addr of the
-- session's server process. paddr and addr are Oracle RAW(8) values, held as 16 hex digits.
CREATE TABLE v$session (
    sid      NUMBER PRIMARY KEY,
    "serial#" NUMBER,
    audsid   NUMBER,
    paddr    VARCHAR2(16) CHECK (length(CAST(paddr AS BLOB)) <= 16),
    username VARCHAR2(30) CHECK (length(CAST(username AS BLOB)) <= 30),
    status   VARCHAR2(8) CHECK (length(CAST(status AS BLOB)) <= 8),
    process  VARCHAR2(24) CHECK (length(CAST(process AS BLOB)) <= 24),
    program  VARCHAR2(48) CHECK (length(CAST(program AS BLOB)) <= 48),
    type     VARCHAR2(10) CHECK (length(CAST(type AS BLOB)) <= 10)
);

-- Server processes. traceid is the session's trace file identifier (NULL when unset).
CREATE TABLE v$process (
    addr       VARCHAR2(16) PRIMARY KEY CHECK (length(CAST(addr AS BLOB)) <= 16),
    pid        NUMBER,
    spid       VARCHAR2(24) CHECK (length(CAST(spid AS BLOB)) <= 24),
    username   VARCHAR2(15) CHECK (length(CAST(username AS BLOB)) <= 15),
    program    VARCHAR2(48) CHECK (length(CAST(program AS BLOB)) <= 48),
    traceid    VARCHAR2(255) CHECK (length(CAST(traceid AS BLOB)) <= 255),
    background VARCHAR2(1) CHECK (length(CAST(background AS BLOB)) <= 1)
);

-- Accounts allowed to log on. username in upper case, as Oracle stores unquoted names;
-- password_sha256 the SHA-256 of the password as 64 lower-case hex digits, NULL when no
-- password is set (nobody can log on as that account); sysdba 1 when the account may open
-- SYSDBA sessions. Statements sent through the client cannot read this table.
CREATE TABLE standin_accounts (
    username        TEXT PRIMARY KEY CHECK (username <> '' AND username = upper(username)),
    password_sha256 TEXT CHECK (password_sha256 IS NULL
                                OR (length(password_sha256) = 64
                                    AND password_sha256 NOT GLOB '*[^0-9a-f]*')),
    sysdba          INTEGER NOT NULL DEFAULT 0 CHECK (sysdba IN (0, 1))
);

-- Injected failures: a statement whose text equals `statement` (runs of blanks, tabs and
-- line ends count as one blank, and leading and trailing ones are ignored) fails with
-- "ORA-<code>: <message>" before the stand-in looks at it. Statements sent through the
-- client cannot read this table.
CREATE TABLE standin_failures (
    statement TEXT PRIMARY KEY,
    code      INTEGER NOT NULL CHECK (code BETWEEN 1 AND 99999),
    message   TEXT NOT NULL
);
