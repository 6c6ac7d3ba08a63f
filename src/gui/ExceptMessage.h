// TFormExceptMessage: the error report window. The instance created at start-up
// stays hidden and is never used for a report.
#pragma once

#include <QDialog>

namespace rv {

class TFormExceptMessage : public QDialog {
  Q_OBJECT

 public:
  explicit TFormExceptMessage(QWidget* parent = nullptr);
};

// The report window made at start-up (null before and after the program's run).
extern TFormExceptMessage* FormExceptMessage;

}  // namespace rv
