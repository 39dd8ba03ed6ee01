/*
 * Writes QML source to a file in a temporary folder and gives the URL to load it by.
 */
#include "tests/app/interface/shell/StandInView.h"

#include <QFile>

namespace tovrin::interface::testing {

StandInView::StandInView(const QByteArray& qml, const QString& name)
{
    const auto path = directory_.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(qml);
    // QTemporaryDir deletes its folder when it is destroyed, so the URL can be loaded only while
    // this object lives.
    url_ = QUrl::fromLocalFile(path);
}

QByteArray StandInView::panelRoot()
{
    return "import QtQuick\n"
           "Item {\n"
           "    implicitWidth: 420; implicitHeight: 300\n"
           "    property bool sheetOpen: false\n"
           "    signal menuRequested()\n"
           "}\n";
}

}
