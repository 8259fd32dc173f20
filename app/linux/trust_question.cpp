// The question before a module may start programs: a message box whose
// every text is plain (the module chose its name and its command lines).
// Its text can be selected and copied (a command line to look up, say).
#include <QMessageBox>
#include <QPushButton>

#include "app/linux/host_dialogs.h"

namespace pellamy {

TrustAnswer AskModuleTrust(const TrustQuestionTexts& texts, const QIcon& programIcon) {
  QMessageBox box;
  box.setWindowTitle(QString::fromStdString(texts.caption));
  box.setWindowIcon(programIcon);
  box.setIcon(QMessageBox::Warning);
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromStdString(texts.text));
  box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  QPushButton* allow = box.addButton(QString::fromStdString(texts.allow), QMessageBox::AcceptRole);
  QPushButton* once = box.addButton(QString::fromStdString(texts.allowOnce), QMessageBox::YesRole);
  QPushButton* deny = box.addButton(QString::fromStdString(texts.deny), QMessageBox::RejectRole);
  box.setDefaultButton(deny);
  box.setEscapeButton(deny);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.exec();
  if (box.clickedButton() == allow) return TrustAnswer::Allow;
  if (box.clickedButton() == once) return TrustAnswer::AllowOnce;
  // Closing the box is the escape button; no button at all means the
  // program's end took the box away.
  return box.clickedButton() == deny ? TrustAnswer::Deny : TrustAnswer::Unanswered;
}

}  // namespace pellamy
