#include "gui/ExceptMessage.h"

namespace rv {

TFormExceptMessage* FormExceptMessage = nullptr;

TFormExceptMessage::TFormExceptMessage(QWidget* parent) : QDialog(parent) {
  setObjectName("FormExceptMessage");
}

}  // namespace rv
