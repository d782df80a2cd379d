// A failure's message as the user is shown it, and messages worded through their forms.
#include <gtest/gtest.h>

#include <map>

#include "orvenna/text/Error.h"
#include "orvenna/text/Messages.h"

namespace orvenna::text {
namespace {

TEST(Messages, WithFullStopAddsOnlyAMissingStop) {
  EXPECT_EQ(WithFullStop("Record not found"), "Record not found.");
  EXPECT_EQ(WithFullStop("Mismatch in datapacket."), "Mismatch in datapacket.");
}

// A catalogue of a made-up language: upper case.
std::string Shouted(const std::string& form) {
  static const std::map<std::string, std::string> kForms{
      {"Cannot open file \"%1\". %2", "CANNOT OPEN \"%1\": %2"},
      {"No such file or directory", "NO SUCH FILE"},
      {"mark \"%1\"", "MARK \"%1\""},
      {"%1 has no points and was not imported.", "%1 HAS NO POINTS."},
  };
  const auto it = kForms.find(form);
  return it == kForms.end() ? form : it->second;
}

TEST(Messages, FormsAreTranslatedAndFilledInOnePassTheirValuesNever) {
  const struct {
    Message message;
    std::string english, shouted;
  } cases[] = {
      {Message(Form("Cannot open file \"%1\". %2"),
               {"/x/%2", Message(Form("No such file or directory"))}),
       "Cannot open file \"/x/%2\". No such file or directory",
       "CANNOT OPEN \"/x/%2\": NO SUCH FILE"},
      // A value that reads as a form stays as it is.
      {Message(Form("mark \"%1\""), {"No such file or directory"}),
       "mark \"No such file or directory\"", "MARK \"No such file or directory\""},
      {Message(Form("%1 has no points and was not imported."),
               {Message(Form("mark \"%1\""), {"A"})})
           .WithoutFullStop(),
       "mark \"A\" has no points and was not imported", "MARK \"A\" HAS NO POINTS"},
      // A text with no form of its own is looked up whole.
      {Message(std::string("No such file or directory")), "No such file or directory",
       "NO SUCH FILE"},
      // More placeholders than arguments: the others stay.
      {Message(Form("%1 and %2"), {"one"}), "one and %2", "one and %2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.message.English(), c.english);
    EXPECT_EQ(c.message.Worded(Shouted), c.shouted);
  }
}

TEST(Messages, AnErrorsWhatIsItsMessageInEnglish) {
  const Error error(Message(Form("Cannot open file \"%1\". %2"),
                            {"/x", Message(Form("No such file or directory"))}));
  EXPECT_STREQ(error.what(), "Cannot open file \"/x\". No such file or directory");
  EXPECT_EQ(MessageOf(error).Worded(Shouted), "CANNOT OPEN \"/x\": NO SUCH FILE");
  const std::runtime_error other("No such file or directory");
  EXPECT_EQ(MessageOf(other).Worded(Shouted), "NO SUCH FILE");
}

}  // namespace
}  // namespace orvenna::text
