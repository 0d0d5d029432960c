// qmhost expand, split and build: the path operations of the extension,
// with their results printed one per line as UTF-8.
#include <cstdio>

#include "command.h"
#include "qmioe/paths.h"

namespace qmhost_tool {

namespace {

void printPart(const char* label, const QMChar* text, int32_t length) {
  if (text == nullptr)
    std::printf("%-10s (none)\n", label);
  else
    std::printf("%-10s %s\n", label, toOutput(text, static_cast<uint32_t>(length)).c_str());
}

int runExpand(Session& session, const Arguments& args) {
  const std::string& path = args.operands[0];
  auto* expand = libraryFunction<decltype(bkioeexpand_path)>(session, "bkioeexpand_path");
  auto* release = libraryFunction<decltype(bkioeexpand_path_free)>(session, "bkioeexpand_path_free");
  if (expand == nullptr || release == nullptr)
    return reportFailure(session, "expand " + quoted(path), QM_E_UNSUPPORTED);
  std::u32string name = fromArgument(path);
  QMChar* expanded = nullptr;
  uint32_t length = 0;
  QMStatus status = expand(session.ext, units(name), count(name), &expanded, &length);
  if (status == QM_OK) std::printf("%s\n", toOutput(expanded, length).c_str());
  if (expanded != nullptr) release(session.ext->pool, expanded);
  return status == QM_OK ? kSuccess : reportFailure(session, "expand " + quoted(path), status);
}

int runSplit(Session& session, const Arguments& args) {
  const std::string& argument = args.operands[0];
  std::u32string path = fromArgument(argument);
  QMChar *directory = nullptr, *name = nullptr, *base = nullptr, *extension = nullptr;
  int32_t directoryLength = 0, nameLength = 0, baseLength = 0, extensionLength = 0;
  IoeExtension* ext = session.ext;
  QMStatus status = ext->splitPath(ext, units(path), static_cast<int32_t>(path.size()), &directory, &directoryLength,
                                   &name, &nameLength, &base, &baseLength, &extension, &extensionLength);
  if (status != QM_OK) return reportFailure(session, "split " + quoted(argument), status, "the path is empty");
  printPart("directory", directory, directoryLength);
  printPart("name", name, nameLength);
  printPart("base", base, baseLength);
  printPart("extension", extension, extensionLength);
  ext->splitPathDestroy(ext, directory, name, base, extension);
  return kSuccess;
}

int runBuild(Session& session, const Arguments& args) {
  const auto& operands = args.operands;
  std::u32string directory = fromArgument(operands[0]);
  std::u32string name = fromArgument(operands[1]);
  std::u32string extension = operands.size() == 3 ? fromArgument(operands[2]) : std::u32string();
  IoeExtension* ext = session.ext;
  QMChar* result = nullptr;
  int32_t resultLength = 0;
  QMStatus status = ext->buildPath(ext, units(directory), static_cast<int32_t>(directory.size()), units(name),
                                   static_cast<int32_t>(name.size()), extension.empty() ? nullptr : units(extension),
                                   static_cast<int32_t>(extension.size()), &result, &resultLength);
  if (status != QM_OK) {
    const char* meaningOfOne = directory.empty()
                                   ? "the current folder's name cannot be converted"
                                   : "the directory is longer than 1024 characters without its trailing blanks";
    std::string what = "build";
    for (const std::string& operand : operands) what.append(" ").append(quoted(operand));
    return reportFailure(session, what, status, meaningOfOne);
  }
  std::printf("%s\n", toOutput(result, static_cast<uint32_t>(resultLength)).c_str());
  ext->buildPathDestroy(ext, result);
  return kSuccess;
}

}  // namespace

std::vector<Command> pathCommands() {
  return {
      {"expand", "PATH", "the name expanded: variables, ~ and ~user, leading ./ and ../, made absolute", 1, 1,
       {}, runExpand,
       "$NAME is replaced by the environment's value (a name that is not set stays as it\n"
       "is), ~ by your home folder and ~user by that user's; a relative name is taken\n"
       "from the current folder. Braces have no meaning: ${NAME} stays as it is. Every\n"
       "command expands its names so, and its messages show the expanded name."},
      {"split", "PATH", "the directory, name, base and extension of a path", 1, 1, {}, runSplit,
       "The extension is what follows the last '.' of the name; a name that starts with\n"
       "its only '.' (.profile) has none."},
      {"build", "DIR NAME [EXT]", "a path built from its parts and expanded (an empty DIR: the current one)", 2, 3,
       {}, runBuild, "Trailing blanks of every part are dropped; the result is expanded as by 'expand'."},
  };
}

}  // namespace qmhost_tool
