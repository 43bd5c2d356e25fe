-- Launchers may send any bytes in their fields; bytea keeps them as they
-- arrived where text would refuse invalid UTF-8 and NUL bytes (and with
-- them a whole batch). In psql: convert_from(msg, 'UTF8').
CREATE TABLE event_reports (
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  report_key TEXT NOT NULL,
  received_at TIMESTAMPTZ NOT NULL,
  peer TEXT NOT NULL,
  pid BYTEA, version BYTEA, event INTEGER NOT NULL, param BYTEA, param2 BYTEA,
  logid BYTEA, pc BYTEA, mac BYTEA, debug BYTEA, msg BYTEA);
CREATE TABLE crash_reports (
  id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  report_key TEXT NOT NULL,
  received_at TIMESTAMPTZ NOT NULL,
  peer TEXT NOT NULL,
  pid BYTEA, mac BYTEA, version BYTEA, pc BYTEA, dump_name BYTEA, dump BYTEA);
-- A batch written again after a failed commit keeps one copy of each report.
CREATE UNIQUE INDEX event_reports_by_key ON event_reports (report_key);
CREATE UNIQUE INDEX crash_reports_by_key ON crash_reports (report_key);
-- The reports page counts the steps of the last days; `reports --pid` lists
-- one product.
CREATE INDEX event_reports_by_event_and_time ON event_reports (event, received_at);
CREATE INDEX event_reports_by_product ON event_reports (pid, id);
CREATE INDEX crash_reports_by_time ON crash_reports (received_at);
CREATE INDEX crash_reports_by_product ON crash_reports (pid, id);
