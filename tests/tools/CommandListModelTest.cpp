// The tool model, its validation and the target context.
#include "support/QtPrinters.h"
#include "tools/CommandListModel.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(CommandListModel, InternalMarkersOperationsAndShowModes)
{
  // Markers are matched without regard to case, so the lower-case form is found as well.
  EXPECT_EQ(InternalCommandTypeOf(u"%SHUTDOWN%"_s), ictShutdown);
  EXPECT_EQ(InternalCommandTypeOf(u"%send_message%"_s), ictSendMessage);
  // A trailing space makes the text no marker at all, so the match is exact apart from case and
  // nothing is trimmed first.
  EXPECT_EQ(InternalCommandTypeOf(u"%shutdown% "_s), ictNone);
  TCommand Tool(u"T"_s, u"Hide"_s, u"prog"_s, QString(), QString(), QString());
  QString Error;
  // The operation is given as "Hide", so the operation check ignores case; the ShowMode value here
  // is what the test pins for hide.
  EXPECT_TRUE(Tool.Validate(Error));
  EXPECT_EQ(Tool.ShowMode(), 0);
  Tool.SetOperation(u"run"_s);
  // "run" is not one of the eight operations named in the error text, so Validate fails and fills
  // Error with that list.
  EXPECT_FALSE(Tool.Validate(Error));
  EXPECT_EQ(Error,
            u"Invalid operation. Valid operations: open, runas, print, explore, edit, hide, minimize, maximize"_s);
  Tool.SetOperation(u"maximize"_s);
  EXPECT_EQ(Tool.ShowMode(), 3);
  EXPECT_EQ(ShellOperationIndex(u"minimize"_s), 0); // the editor shows (and stores) "open"
  // The lookup ignores case here too: "EXPLORE" is found at the same index as "explore".
  EXPECT_EQ(ShellOperationIndex(u"EXPLORE"_s), 3);
  // A name of one space counts as empty, so the name is checked after trimming.
  TCommand Nameless(u" "_s, QString(), u"prog"_s, QString(), QString(), QString());
  EXPECT_FALSE(Nameless.Validate(Error));
  EXPECT_EQ(Error, u"Command name can't be empty"_s);
}

TEST(CommandListModel, ExecutionNeedsAnExistingProgramOrATarget)
{
  QString Error;
  const TCommand Missing(u"T"_s, u"open"_s, u"/nonexistent/tool"_s, QString(), QString(), QString());
  // A program given by a path that does not exist fails, and the message carries that path.
  EXPECT_FALSE(Missing.ValidateForExecution(TCommandContext::Create(u"pc"_s), Error));
  EXPECT_EQ(Error, u"Command file not found: /nonexistent/tool"_s);
  const TCommand Bare(u"T"_s, u"open"_s, u"ping"_s, QString(), QString(), QString());
  // A bare program name passes even with an empty context, so the existence check does not reject
  // it.
  EXPECT_TRUE(Bare.ValidateForExecution(TCommandContext::Empty(), Error));
  const auto Shutdown = TCommand::CreateShutdownCommand(u"Off"_s);
  // The shutdown command needs a computer name, and a password without a user name is rejected
  // even when a computer is given.
  EXPECT_FALSE(Shutdown->ValidateForExecution(TCommandContext::Empty(), Error));
  EXPECT_EQ(Error, u"Target computer is not specified"_s);
  EXPECT_FALSE(Shutdown->ValidateForExecution(TCommandContext::Create(u"pc"_s, QString(), u"pw"_s), Error));
  EXPECT_EQ(Error, u"Username is required when password is specified"_s);
}

TEST(CommandListModel, TemplatesEqualityCloneAndBuilder)
{
  // The parameters mix known markers in mixed case, an internal marker and unknown ones; Invalid
  // gets each unknown marker once, in order of first appearance, and %shutdown% is not reported.
  TCommand Tool(u"T"_s, u"open"_s, u"prog"_s, u"%computer_name% %COMPUTER_IP% %foo% %shutdown% %foo% %a1%"_s, QString(),
                u"computer"_s);
  QStringList Invalid;
  EXPECT_FALSE(Tool.ValidateParameterTemplate(Invalid));
  EXPECT_EQ(Invalid, (QStringList{u"%foo%"_s, u"%a1%"_s}));
  // With a context holding only a computer name, %user_name% in the file name comes back
  // unchanged.
  EXPECT_EQ(TCommand(u"x"_s, QString(), u"%user_name%.exe"_s, QString(), QString(), QString())
              .GetExpandedFileName(TCommandContext::Create(u"pc"_s)),
            u"%user_name%.exe"_s);
  // Name, program and parameters differ only in case, and the operation differs outright, yet
  // Equals holds.
  const TCommand Other(u"t"_s, u"runas"_s, u"PROG"_s, Tool.Parameters().toUpper(), QString(), QString());
  EXPECT_TRUE(Tool.Equals(Other)); // the operation does not count
  const auto Copy = CloneItemAs(Tool);
  EXPECT_TRUE(Copy->Equals(Tool));
  // The clone keeps the image name as well as what Equals compares.
  EXPECT_EQ(Copy->GetImageName(), u"computer"_s);

  TCommandBuilder Builder;
  auto Built = Builder.WithName(u"Off"_s).AsShutdownCommand().WithID(4).Build();
  EXPECT_EQ(Built->FileName(), u"%shutdown%"_s);
  EXPECT_EQ(Built->ID(), 4);
  // A second Build on the same builder throws.
  EXPECT_THROW(Builder.Build(), ECommandBuilderException);
}

TEST(CommandListModel, ContextNeverShowsThePassword)
{
  TCommandContext Context = TCommandContext::Create(u"pc1"_s, u"admin"_s, u"s3cret"_s);
  Context.SessionID = 3;
  // The password is masked while the other fields and the session are printed as they are.
  EXPECT_EQ(Context.ToString(), u"TCommandContext(ComputerName=pc1, UserName=admin, UserPassword=***, SessionID=3)"_s);
  EXPECT_EQ(TCommandContext::Empty().ToString(), u"TCommandContext(Empty)"_s);
  const TCommandContext Back = TCommandContext::FromJSON(Context.ToJSON());
  EXPECT_EQ(Back.ToJSON(), Context.ToJSON());
  // Text that is not a JSON object, or does not parse, yields an empty context rather than an
  // error.
  EXPECT_TRUE(TCommandContext::FromJSON(u"[1]"_s).IsEmpty());
  EXPECT_TRUE(TCommandContext::FromJSON(u"{bad"_s).IsEmpty());
  const TCommandContext FromPairs =
    TCommandContext::FromParams({{u"%COMPUTER_NAME%"_s, u"x"_s}, {u"%session_id%"_s, u"no"_s}});
  EXPECT_EQ(FromPairs.ComputerName, u"x"_s);
  EXPECT_EQ(FromPairs.SessionID, 0);
  TCommandContext Merged = TCommandContext::Create(u"a"_s);
  // Merge takes the user name from the other context when this one has none.
  Merged.Merge(Context);
  EXPECT_EQ(Merged.UserName, u"admin"_s);
  EXPECT_TRUE(Context.IsValidForSendMessage());
}

} // namespace
