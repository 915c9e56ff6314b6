// The lines the export program prints, before its closing line, about the day files it could not
// read whole, shared by the program and the result store that shows them: the export leaves out
// what the search leaves out, and the screen names the same files and days.
#pragma once

// "left out: <path>": a file it could not read (no table, not a database, cannot be opened); its
// rows are not in the export.
inline constexpr char kExportLeftOutNote[] = "left out: ";
// "read in part: <yyyy-MM-dd>": a day whose file is damaged (or was set aside as such); the rows
// SQLite can still read are exported.
inline constexpr char kExportReadInPartNote[] = "read in part: ";
