// Messages that carry their form and arguments, so that each front end words them in the
// user's language while the English stays as it is.
#pragma once

#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace orvenna::text {

// A message's form as the sources write it, %1, %2 ... standing for its arguments. The list
// of forms the translations cover is extracted from these literals (xgettext --keyword=Form).
class Form {
 public:
  // Only a constant text: the list is extracted from the literals the sources write.
  consteval explicit Form(const char* text) : text_(text) {}
  constexpr const char* Text() const { return text_; }
  // Where a fixed text is wanted, a form is its text.
  constexpr operator const char*() const { return text_; }

 private:
  const char* text_;
};

class MessageArgument;

class Message {
 public:
  Message() = default;
  Message(Form form, std::initializer_list<MessageArgument> arguments = {});
  // A message worded once, as it stands: its whole text is looked up in the translations.
  explicit Message(std::string text);
  // A text that is never translated.
  static Message Literal(std::string text);

  const std::string& FormText() const { return form_; }
  const std::vector<Message>& Arguments() const { return arguments_; }
  // The same message with no full stop at its end, however it is worded.
  Message WithoutFullStop() const;

  // The form (translated: the text itself for a literal) filled with the arguments worded the
  // same way, %1 ... replaced in one pass so that no filled text is read again.
  using Translate = std::function<std::string(const std::string& form)>;
  std::string Worded(const Translate& form, const Translate& literal = {}) const;
  std::string English() const { return Worded({}); }

 private:
  std::string form_;
  std::vector<Message> arguments_;
  bool literal_ = false;
  bool withoutFullStop_ = false;
};

// An argument: a text of its own (a name, a number, a path: never translated) or a message;
// either converts, so that a message's arguments read as a list of values.
class MessageArgument {
 public:
  MessageArgument(std::string text) : value_(Message::Literal(std::move(text))) {}
  MessageArgument(const char* text) : value_(Message::Literal(text)) {}
  MessageArgument(std::string_view text) : value_(Message::Literal(std::string(text))) {}
  MessageArgument(Message message) : value_(std::move(message)) {}
  const Message& Value() const { return value_; }

 private:
  Message value_;
};

// The form with %1 ... replaced by parts in one pass.
std::string FillForm(const std::string& form, const std::vector<std::string>& parts);

// The English text, as logs and test reports show a message.
std::ostream& operator<<(std::ostream& out, const Message& message);

// The English texts of messages, in order.
std::vector<std::string> EnglishTexts(const std::vector<Message>& messages);

}  // namespace orvenna::text
