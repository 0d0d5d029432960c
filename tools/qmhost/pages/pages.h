// The pages made from qmhost's command tables at build time: its manual
// page and its bash completion, so that neither repeats what help says.
#pragma once

#include <string>

namespace qmhost_tool {

// qmhost(1) in roff: synopsis, description, every command with its options
// and their values, the common options, exit statuses and environment.
std::string manualPage(const std::string& version);

// A bash completion script for qmhost: its commands, each command's
// options and the named values of its choice options.
std::string bashCompletion();

}  // namespace qmhost_tool
