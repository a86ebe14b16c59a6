#include "ProgramIcons.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

// The resources live in a static library: registered by hand, as the linker
// would otherwise drop their initialiser.
static void InitProgramResources() { Q_INIT_RESOURCE(rxqueue); }

namespace rx {

QString ProgramIconPath(const QString& name) { return QStringLiteral(":/icons/") + name; }

QPixmap ProgramPixmap(const QString& name, QSize size) {
  static const bool registered = (InitProgramResources(), true);
  (void)registered;
  const QString path = ProgramIconPath(name);
  if (!QFile::exists(path) || size.isEmpty()) return {};
  QSvgRenderer renderer(path);
  if (!renderer.isValid()) return {};
  QPixmap pixmap(size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter);
  return pixmap;
}

QIcon ProgramIcon(const QString& name) {
  QIcon icon;
  for (int side : {16, 24, 32, 44, 48, 64, 88, 128, 256}) {
    const QPixmap p = ProgramPixmap(name, QSize(side, side));
    if (p.isNull()) return {};
    icon.addPixmap(p);
  }
  return icon;
}

}  // namespace rx
