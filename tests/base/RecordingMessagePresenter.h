// A message presenter for tests: records every box the toolkit-free layers
// ask for and answers with the queued answers, then with kIdOk. Put it in
// place with a Scoped on MessageBoxSeam.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "base/SupportMsg.h"

namespace rv::test {

class RecordingMessagePresenter : public MessagePresenter {
 public:
  struct Box {
    std::string text;
    std::string caption;
    uint32_t flags = 0;
  };
  int ShowMessageBox(const std::string& text, const std::string& caption, uint32_t flags) override {
    m_boxes.push_back({text, caption, flags});
    if (m_answers.empty()) return kIdOk;
    const int answer = m_answers.front();
    m_answers.pop_front();
    return answer;
  }
  void SetNextAnswer(int answer) { m_answers.push_back(answer); }
  const std::vector<Box>& Boxes() const { return m_boxes; }

 private:
  std::vector<Box> m_boxes;
  std::deque<int> m_answers;  // answered front first
};

}  // namespace rv::test
