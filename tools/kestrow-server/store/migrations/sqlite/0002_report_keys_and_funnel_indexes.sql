-- Reports are written in batches by a writer that may write a batch again
-- after a failed commit: the key keeps one copy. Reports recorded before
-- keys existed keep none (NULL is never equal in a unique index).
ALTER TABLE event_reports ADD COLUMN report_key TEXT;
ALTER TABLE crash_reports ADD COLUMN report_key TEXT;
CREATE UNIQUE INDEX event_reports_by_key ON event_reports (report_key);
CREATE UNIQUE INDEX crash_reports_by_key ON crash_reports (report_key);
-- The reports page counts the steps of the last days; `reports --pid` lists
-- one product.
CREATE INDEX event_reports_by_event_and_time ON event_reports (event, received_at);
CREATE INDEX event_reports_by_product ON event_reports (pid, id);
CREATE INDEX crash_reports_by_time ON crash_reports (received_at);
CREATE INDEX crash_reports_by_product ON crash_reports (pid, id);
