// The program's own pictures, drawn as SVG and kept in the Qt resources
// (rxqueue.qrc). They are rendered here rather than through Qt's icon
// plugins, so a missing plugin never leaves a button blank.
#pragma once
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace rx {

// Resource path of a picture by its file name ("exit.svg" -> ":/icons/exit.svg").
QString ProgramIconPath(const QString& name);
// The picture rendered to exactly `size` pixels; a null pixmap when the
// picture is not in the resources.
QPixmap ProgramPixmap(const QString& name, QSize size);
// The picture as an icon with renderings at the usual sizes; a null icon
// when the picture is not in the resources.
QIcon ProgramIcon(const QString& name);

}  // namespace rx
