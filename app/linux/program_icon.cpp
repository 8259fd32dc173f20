/*
 * Decodes the ICO image built into the program, giving a null icon if it cannot be read.
 */
#include <QImage>
#include <QPixmap>

#include "app/linux/host_dialogs.h"
#include "app/linux/program_icon_data.h"

namespace pellamy {

QIcon ProgramIcon() {
  QImage image;
  if (!image.loadFromData(kProgramIconFile, static_cast<int>(kProgramIconFileSize), "ICO"))
    return QIcon();
  return QIcon(QPixmap::fromImage(image));
}

}  // namespace pellamy
