// Messages that carry their form and arguments.
#include "orvenna/text/Message.h"

#include <ostream>

namespace orvenna::text {

// Each argument is kept as a message of its own, in the order given, so Worded can word it
// separately; the first one fills %1.
Message::Message(Form form, std::initializer_list<MessageArgument> arguments) : form_(form.Text()) {
  arguments_.reserve(arguments.size());
  for (const MessageArgument& a : arguments) arguments_.push_back(a.Value());
}

Message::Message(std::string text) : form_(std::move(text)) {}

Message Message::Literal(std::string text) {
  Message m(std::move(text));
  m.literal_ = true;
  return m;
}

// Sets a flag on a copy only. Worded drops the stops after translating and filling in, so the
// translator still gets the form unchanged; all trailing stops go, "Wait..." becoming "Wait".
Message Message::WithoutFullStop() const {
  Message m = *this;
  m.withoutFullStop_ = true;
  return m;
}

std::string Message::Worded(const Translate& form, const Translate& literal) const {
  std::string worded;
  if (literal_) {
    // A literal bypasses FillForm, so a "%1" in it stays as written.
    worded = literal ? literal(form_) : form_;
  } else {
    std::vector<std::string> parts;
    parts.reserve(arguments_.size());
    // Arguments are worded first, by recursion, each following its own literal and full-stop
    // flags.
    for (const Message& a : arguments_) parts.push_back(a.Worded(form, literal));
    worded = FillForm(form ? form(form_) : form_, parts);
  }
  while (withoutFullStop_ && !worded.empty() && worded.back() == '.') worded.pop_back();
  return worded;
}

// Goes over the form once and never rescans inserted text, so a "%2" inside a part stays. Only one
// digit counts: with the single part "a", "%12" gives "a2" and "%2" stays "%2".
std::string FillForm(const std::string& form, const std::vector<std::string>& parts) {
  std::string out;
  out.reserve(form.size());
  for (size_t i = 0; i < form.size(); ++i) {
    const int n = i + 1 < form.size() ? form[i + 1] - '0' : -1;
    if (form[i] == '%' && n >= 1 && n <= 9 && static_cast<size_t>(n) <= parts.size()) {
      out += parts[static_cast<size_t>(n) - 1];
      ++i;
    } else {
      out += form[i];
    }
  }
  return out;
}

std::ostream& operator<<(std::ostream& out, const Message& message) {
  return out << message.English();
}

std::vector<std::string> EnglishTexts(const std::vector<Message>& messages) {
  std::vector<std::string> texts;
  texts.reserve(messages.size());
  for (const Message& m : messages) texts.push_back(m.English());
  return texts;
}

}  // namespace orvenna::text
