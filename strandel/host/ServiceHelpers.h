// Small shared procedures of the job host: version and build texts, the computer name and folder
// creation for a file. The forms that take the texts as arguments are what the plain forms use.
#pragma once

#include <string>
#include <string_view>

namespace strandel::host {

// The program's version: five numbers joined by ".".
std::string ProgramVersion();
// "Version " and the version without its last part.
std::string VersionCaption();
std::string VersionCaption(std::string_view programVersion);
std::string CurrentBuildText();
// True when the program's version without its last two parts equals the installed build without its
// last part, or when the program has no version.
bool CheckVersion();
bool CheckVersion(std::string_view programVersion, std::string_view installedBuild);
std::string ComputerName();
// Creates the folder of the file when it does not exist.
void EnsureFileFolder(const std::string& filePath);

} // namespace strandel::host
