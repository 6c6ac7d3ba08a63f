#include "gui/ExceptMessage.h"

namespace rv {

TFormExceptMessage::TFormExceptMessage(QWidget* parent) : QDialog(parent) {
  setObjectName("FormExceptMessage");
}

}  // namespace rv
