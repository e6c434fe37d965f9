// Opens a help document in a window of its own.
#include "ui/OpenDoc.h"

#include "records/Doc.h"
#include "ui/BrowserWindow.h"
#include "ui/DocWindow.h"

QWidget* openDoc(const Doc& doc)
{
    if (doc.filename.startsWith(QLatin1String("http"))) {
        auto* window = new BrowserWindow(doc);
        window->showDocument();
        return window;
    }
    if (doc.filename.startsWith(QLatin1String("file:"))) {
        return nullptr;
    }
    auto* window = new DocWindow(doc);
    window->showDocument();
    return window;
}
