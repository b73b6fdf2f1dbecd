-- Demo database for the stand-in client: an 11.2 instance ORCL in ARCHIVELOG mode, open read
-- write, with the usual tablespaces, TEMP among them, and USERS left in backup mode by an
-- interrupted backup. Load it over schema.sql with qoltik-standin-db, which also sets the
-- password of SYS (the account with the SYSDBA right) and SCOTT from its arguments:
--   qoltik-standin-db --sysdba SYS=<password> --account SCOTT=<password> \
--       <root>/localhost ORCL data/oracle-standin/demo.sql

INSERT INTO v$instance (instance_number, instance_name, host_name, version, startup_time, status)
VALUES (1, 'ORCL', 'localhost', '11.2.0.4.0', '2024-03-04 06:12:40', 'OPEN');

INSERT INTO v$database (dbid, name, created, log_mode, open_mode, current_scn)
VALUES (1476543212, 'ORCL', '2023-11-20 09:41:02', 'ARCHIVELOG', 'READ WRITE', 2384713);

INSERT INTO dba_tablespaces (tablespace_name, block_size, status, contents, logging) VALUES
    ('SYSTEM',   8192, 'ONLINE', 'PERMANENT', 'LOGGING'),
    ('SYSAUX',   8192, 'ONLINE', 'PERMANENT', 'LOGGING'),
    ('UNDOTBS1', 8192, 'ONLINE', 'UNDO',      'LOGGING'),
    ('TEMP',     8192, 'ONLINE', 'TEMPORARY', 'NOLOGGING'),
    ('USERS',    8192, 'ONLINE', 'PERMANENT', 'LOGGING'),
    ('EXAMPLE',  8192, 'ONLINE', 'PERMANENT', 'NOLOGGING');

INSERT INTO v$tablespace ("ts#", name) VALUES
    (0, 'SYSTEM'), (1, 'SYSAUX'), (2, 'UNDOTBS1'), (3, 'TEMP'), (4, 'USERS'), (6, 'EXAMPLE');

INSERT INTO dba_data_files (file_name, file_id, tablespace_name, bytes, status, online_status) VALUES
    ('/u01/app/oracle/oradata/ORCL/system01.dbf',  1, 'SYSTEM',   786432000, 'AVAILABLE', 'SYSTEM'),
    ('/u01/app/oracle/oradata/ORCL/sysaux01.dbf',  2, 'SYSAUX',   608174080, 'AVAILABLE', 'ONLINE'),
    ('/u01/app/oracle/oradata/ORCL/undotbs01.dbf', 3, 'UNDOTBS1', 110100480, 'AVAILABLE', 'ONLINE'),
    ('/u01/app/oracle/oradata/ORCL/users01.dbf',   4, 'USERS',      5242880, 'AVAILABLE', 'ONLINE'),
    ('/u01/app/oracle/oradata/ORCL/example01.dbf', 5, 'EXAMPLE',  104857600, 'AVAILABLE', 'ONLINE'),
    ('/u01/app/oracle/oradata/ORCL/users02.dbf',   6, 'USERS',      5242880, 'AVAILABLE', 'ONLINE');

INSERT INTO v$datafile ("file#", "ts#", status, enabled, bytes, name) VALUES
    (1, 0, 'SYSTEM', 'READ WRITE', 786432000, '/u01/app/oracle/oradata/ORCL/system01.dbf'),
    (2, 1, 'ONLINE', 'READ WRITE', 608174080, '/u01/app/oracle/oradata/ORCL/sysaux01.dbf'),
    (3, 2, 'ONLINE', 'READ WRITE', 110100480, '/u01/app/oracle/oradata/ORCL/undotbs01.dbf'),
    (4, 4, 'ONLINE', 'READ WRITE',   5242880, '/u01/app/oracle/oradata/ORCL/users01.dbf'),
    (5, 6, 'ONLINE', 'READ WRITE', 104857600, '/u01/app/oracle/oradata/ORCL/example01.dbf'),
    (6, 4, 'ONLINE', 'READ WRITE',   5242880, '/u01/app/oracle/oradata/ORCL/users02.dbf');

-- USERS (files 4 and 6) is still in backup mode.
INSERT INTO v$backup ("file#", status, "change#", time) VALUES
    (1, 'NOT ACTIVE', 0, NULL),
    (2, 'NOT ACTIVE', 0, NULL),
    (3, 'NOT ACTIVE', 0, NULL),
    (4, 'ACTIVE', 2384410, '2024-03-05 01:00:12'),
    (5, 'NOT ACTIVE', 0, NULL),
    (6, 'ACTIVE', 2384410, '2024-03-05 01:00:12');

INSERT INTO v$log ("group#", "thread#", "sequence#", bytes, members, archived, status,
                   "first_change#", first_time) VALUES
    (1, 1, 40, 52428800, 1, 'YES', 'INACTIVE', 2379902, '2024-03-04 22:10:31'),
    (2, 1, 41, 52428800, 1, 'YES', 'INACTIVE', 2382275, '2024-03-05 00:58:47'),
    (3, 1, 42, 52428800, 1, 'NO',  'CURRENT',  2384406, '2024-03-05 01:00:09');

INSERT INTO v$logfile ("group#", status, type, member) VALUES
    (1, NULL, 'ONLINE', '/u01/app/oracle/oradata/ORCL/redo01.log'),
    (2, NULL, 'ONLINE', '/u01/app/oracle/oradata/ORCL/redo02.log'),
    (3, NULL, 'ONLINE', '/u01/app/oracle/oradata/ORCL/redo03.log');

INSERT INTO v$archived_log (recid, name, dest_id, "thread#", "sequence#", "first_change#",
                            "next_change#", completion_time, archived, deleted, status) VALUES
    (37, '/u01/app/oracle/arch/ORCL_1_38.arc', 1, 1, 38, 2371120, 2375581, '2024-03-04 16:02:19', 'YES', 'NO', 'A'),
    (38, '/u01/app/oracle/arch/ORCL_1_39.arc', 1, 1, 39, 2375581, 2379902, '2024-03-04 22:10:33', 'YES', 'NO', 'A'),
    (39, '/u01/app/oracle/arch/ORCL_1_40.arc', 1, 1, 40, 2379902, 2382275, '2024-03-05 00:58:49', 'YES', 'NO', 'A'),
    (40, '/u01/app/oracle/arch/ORCL_1_41.arc', 1, 1, 41, 2382275, 2384406, '2024-03-05 01:00:10', 'YES', 'NO', 'A');

INSERT INTO v$parameter (num, name, type, value) VALUES
    (1, 'db_name',              2, 'ORCL'),
    (2, 'user_dump_dest',       2, '/u01/app/oracle/diag/rdbms/orcl/ORCL/trace'),
    (3, 'tracefile_identifier', 2, NULL),
    (4, 'log_archive_dest_1',   2, 'LOCATION=/u01/app/oracle/arch'),
    (5, 'log_archive_format',   2, 'ORCL_%t_%s.arc'),
    (6, 'control_files',        2, '/u01/app/oracle/oradata/ORCL/control01.ctl');

-- Two background processes; client sessions add their own rows while they last.
INSERT INTO v$process (addr, pid, spid, username, program, traceid, background) VALUES
    ('000000007E8C1A30', 2, '2101', 'oracle', 'oracle@localhost (PMON)', NULL, '1'),
    ('000000007E8C2AC8', 3, '2103', 'oracle', 'oracle@localhost (SMON)', NULL, '1');

-- The background sessions name no client process: their processes do not exist on this
-- host, so a number here could be a live client's process id, and a client looking up its
-- own session by its process id would find theirs.
INSERT INTO v$session (sid, "serial#", audsid, paddr, username, status, process, program, type) VALUES
    (1, 1, 0, '000000007E8C1A30', NULL, 'ACTIVE', NULL, 'oracle@localhost (PMON)', 'BACKGROUND'),
    (2, 1, 0, '000000007E8C2AC8', NULL, 'ACTIVE', NULL, 'oracle@localhost (SMON)', 'BACKGROUND');

-- SYS may open SYSDBA sessions, SCOTT may not; both get their passwords from the builder.
INSERT INTO standin_accounts (username, password_sha256, sysdba) VALUES
    ('SYS',   NULL, 1),
    ('SCOTT', NULL, 0);
