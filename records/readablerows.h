// What SQLite can still read of table res_report in a damaged result file: its rows in row id
// order up to a damaged page and again from the first row after it, copied into a database of
// the caller's (one in memory), so that the caller's own statement runs on them. A damaged page
// costs the rows on it, never the rows behind it. Any thread; the export program uses it too.
#pragma once

class QSqlDatabase;
class QString;

struct ReadableRows {
    // The file's res_report could be found (its schema read) and made in the target.
    bool table = false;
    // Rows copied, and the stretches of rows passed over because they could not be read.
    int rows = 0;
    int gaps = 0;
};

// Makes table res_report in `into` (open, writable, without such a table) with the statement
// `file` was made with, and copies into it every row of `file` that SQLite can read. `file` is
// opened read-only on the connection `connection`, made and removed here (one name per thread).
ReadableRows copyReadableRows(const QString& file, QSqlDatabase& into, const QString& connection);
