-- The tables of the site database (Tolmar.mdb: dupelistdir, dupelistfile, alerts, laston) and of the
-- dupe database (dupeDB.mdb: releases). Both files are made from this one schema, so either file holds
-- all five tables and a program finds its table whichever file it opens.
-- Names are matched as the server and users type them, without regard to letter case: every text
-- column compares with NOCASE. Moments are stored as text.
--
-- The files run in write-ahead-log mode, which the file keeps: a commit appends to "<file>-wal" and
-- needs no rollback journal. synchronous is a setting of each connection, so the programs set NORMAL
-- on every open (a commit then waits for no disk write; a crash may lose the last commits, never
-- damage the file).
PRAGMA journal_mode=WAL;
PRAGMA synchronous=NORMAL;

-- One transaction: a file that fails half-way gets none of the tables.
BEGIN;

CREATE TABLE IF NOT EXISTS dupelistdir (
  dirID INTEGER PRIMARY KEY AUTOINCREMENT,
  dirName TEXT COLLATE NOCASE,
  dirOwner TEXT COLLATE NOCASE,
  dirGroup TEXT COLLATE NOCASE,
  dirDate TEXT,
  dirSection TEXT COLLATE NOCASE
);
CREATE INDEX IF NOT EXISTS dupelistdirByName ON dupelistdir (dirName);

CREATE TABLE IF NOT EXISTS dupelistfile (
  fileID INTEGER PRIMARY KEY AUTOINCREMENT,
  fileName TEXT COLLATE NOCASE,
  fileOwner TEXT COLLATE NOCASE,
  fileGroup TEXT COLLATE NOCASE,
  fileDate TEXT,
  dirID INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS dupelistfileByName ON dupelistfile (fileName);

CREATE TABLE IF NOT EXISTS releases (
  dirID INTEGER PRIMARY KEY AUTOINCREMENT,
  dirDate TEXT,
  dirName TEXT COLLATE NOCASE,
  dirOwner TEXT COLLATE NOCASE,
  dirGroup TEXT COLLATE NOCASE,
  dirSection TEXT COLLATE NOCASE
);
CREATE INDEX IF NOT EXISTS releasesByName ON releases (dirName);

-- alertNum counts the alerts of one owner (1 upward); it is not a key of its own.
CREATE TABLE IF NOT EXISTS alerts (
  alertNum INTEGER NOT NULL,
  alertDate TEXT COLLATE NOCASE,
  alertUser TEXT COLLATE NOCASE,
  alertWildcard TEXT COLLATE NOCASE
);
CREATE INDEX IF NOT EXISTS alertsByUser ON alerts (alertUser, alertNum);

-- lastonDate is the shown date text; lastonIn and lastonOut are moments, empty until the first login
-- resp. logout. One row per user (without regard to letter case): two events of one user at the same
-- moment update that row, never add a second.
CREATE TABLE IF NOT EXISTS laston (
  lastonUser TEXT COLLATE NOCASE,
  lastonGroup TEXT COLLATE NOCASE,
  lastonTagline TEXT COLLATE NOCASE,
  lastonDate TEXT COLLATE NOCASE,
  lastonIn TEXT,
  lastonOut TEXT
);
CREATE UNIQUE INDEX IF NOT EXISTS lastonUserKey ON laston (lastonUser);

COMMIT;
