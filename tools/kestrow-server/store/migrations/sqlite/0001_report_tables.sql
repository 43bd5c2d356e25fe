-- The tables as the first servers made them: databases from before schema
-- versions were kept already have them.
CREATE TABLE IF NOT EXISTS event_reports (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  received_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  peer TEXT NOT NULL,
  pid TEXT, version TEXT, event INTEGER NOT NULL, param INTEGER, param2 INTEGER,
  logid TEXT, pc TEXT, mac TEXT, debug INTEGER, msg TEXT);
CREATE TABLE IF NOT EXISTS crash_reports (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  received_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  peer TEXT NOT NULL,
  pid TEXT, mac TEXT, version TEXT, pc TEXT, dump_name TEXT, dump BLOB);
