#include "qt/fonts.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

#include "window/form_table.h"

namespace qt {
namespace {

const QString gothic = QStringLiteral("ＭＳ Ｐゴシック");
const QString rounded = QStringLiteral("HG丸ｺﾞｼｯｸM-PRO");

// Families from Debian's font packages, best first: Noto Sans CJK JP has a real bold weight,
// Motoya L Maruberi is a rounded gothic.
const QStringList gothic_stand_ins = {QStringLiteral("Noto Sans CJK JP"),
                                      QStringLiteral("IPAPGothic"), QStringLiteral("VL PGothic")};
const QStringList rounded_stand_ins = {QStringLiteral("MotoyaLMaru"),
                                       QStringLiteral("モトヤLマルベリ3等幅"),
                                       QStringLiteral("Noto Sans CJK JP")};

}  // namespace

QStringList stand_ins_for(const QString& family) {
  const QStringList installed = QFontDatabase::families();
  if (installed.contains(family, Qt::CaseInsensitive)) return {};
  QStringList found = family == rounded ? rounded_stand_ins : gothic_stand_ins;
  found.removeIf([&](const QString& c) { return !installed.contains(c, Qt::CaseInsensitive); });
  return found;
}

void install_font_stand_ins() {
  for (const QString& family : {gothic, rounded}) {
    const QStringList found = stand_ins_for(family);
    if (!found.isEmpty()) QFont::insertSubstitutions(family, found);
  }
  // The dialog font of a Japanese desktop, for every control without a font of its own.
  QFont dialog_font(gothic);
  dialog_font.setPointSizeF(9.0);
  QApplication::setFont(dialog_font);
}

}  // namespace qt
