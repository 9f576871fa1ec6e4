#pragma once
// The one command-line argument Quillo's programs read: before a new build replaces a working installation,
// the installer runs it with "--version" alone and lets it in only when it answers the release's version.

namespace quillo::config {

// Exactly one argument, "--version".
bool is_version_request(int argc, const char* const* argv);

// Writes the package version and a line break to standard output, and nothing else. Answers the exit status.
int answer_version_request();

}  // namespace quillo::config
