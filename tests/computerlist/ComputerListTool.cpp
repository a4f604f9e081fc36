// A small driver for the stored-password tests that must run as another
// Unix user: "save FILE PASSWORD" writes a list whose group holds the
// password; "load FILE PASSWORD" prints what could be read back; "resave
// FILE PASSWORD" loads the list and saves it again unchanged.
#include "computerlist/ComputerListSerializers.h"

#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
  if (argc != 4)
    return 2;
  RegisterComputerListSerializers();
  const QString file = QString::fromLocal8Bit(argv[2]);
  const QString password = QString::fromLocal8Bit(argv[3]);
  try {
    auto serializer = TComputerListSerializerFactory::CreateSerializerByExtension(file);
    TComputerList list;
    if (std::strcmp(argv[1], "save") == 0) {
      auto *group = list.AddChild(std::make_unique<TGroupObject>(u"G"_s));
      group->SetUserConnectAs(TUserConnectAs::Specified);
      group->SetUserName(u"admin"_s);
      group->SetUserPassword(password);
      serializer->SaveToFile(&list, file, true);
      std::printf("saved\n");
      return 0;
    }
    serializer->LoadFromFile(&list, file, true);
    if (std::strcmp(argv[1], "resave") == 0) {
      serializer->SaveToFile(&list, file, true);
      std::printf("saved\n");
      return 0;
    }
    const TComputerListItem *group = list.GetChild(0);
    std::printf("mode=%s match=%d empty=%d unreadable=%d\n",
                UserConnectAsToText(group->UserConnectAs()).toUtf8().constData(),
                int(group->UserPassword() == password), int(group->UserPassword().isEmpty()),
                serializer->LastLoadReport().UnreadablePasswords);
    return 0;
  } catch (const ESerializerException &e) {
    std::printf("error: %s\n", e.Message().toUtf8().constData());
    return 1;
  }
}
