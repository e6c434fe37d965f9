// Opens a help document in a window of its own.
#pragma once

class Doc;
class QWidget;

// Opens a help document in a new window of its own: a web address ("http…") in a browser
// window, a "file:" name nowhere, anything else as a text from the application's resources.
// Returns the window (it deletes itself when closed), or null when none was opened.
QWidget* openDoc(const Doc& doc);
