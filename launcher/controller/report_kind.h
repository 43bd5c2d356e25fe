// The kinds of event report the launcher sends to its server, by the numbers
// the server knows them by.
#pragma once

enum class ReportKind : int {
    WindowClosed = 0,       // the window closes for good
    Started = 1,            // the Start command
    PartTested = 4,         // a part's size is being asked
    PartProgress = 6,       // a part's first progress ("0") and its end ("1")
    Downloaded = 7,         // every part is downloaded
    PartJoined = 8,         // a part is being joined into the archive
    PartCleared = 10,       // a part file is being deleted
    Stopped = 16,           // the Stop command
    CanceledForClose = 17,  // the queue stopped for a close request
    Failed = 18,            // a failure, with its text
    EntryExtracted = 21,    // an archive entry is being extracted, with its name
    Extracted = 22,         // the extraction is complete
    SetupStarted = 23,      // setup.exe is about to start, with its path
};
