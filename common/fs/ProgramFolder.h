// Where a program keeps the files it writes for itself (its settings file, its work folder).
//
// A program run from a folder of its user's own (a copied folder, a build folder) keeps them
// beside itself, so that they travel with it. A program installed for the whole system, or one in
// a folder its user cannot write, keeps them in the user's own folders instead: the settings under
// the per-user configuration folder, everything else under the per-user data folder, each in
// "OSKEVA/<program>" (what Qt calls AppConfigLocation and AppLocalDataLocation for the organisation
// OSKEVA).
#pragma once

#include <QString>

#include <string>

namespace pyx {

// Whether the program lies in an installed layout: <prefix>/bin/<program> with its desktop entry
// <prefix>/share/applications/<program>.desktop. Such a folder belongs to the system (root may
// write it, but files the package does not know about must not appear there) or to the package
// unpacked as a whole, never to the program's own files.
bool IsInstalledProgram(const QString& programPath);

// Whether the program keeps its files beside itself: it is not installed, and a file can be
// created, written and removed in its folder.
bool KeepsFilesBeside(const QString& programPath);

// Which per-user folder.
enum class PerUser { Config, Data };

// base + "/OSKEVA/" + name, created with its parents; base empty = the user's configuration or
// data folder of the platform (SystemPerUserRoot: ~/.config, ~/.local/share; Windows %APPDATA%).
QString PerUserFolder(PerUser kind, const QString& base, const QString& name);

// Whether nobody but this program's user (and the system's administrator) can change what lies
// in folder: the folder and every folder above it are folders (no links) owned by root or this
// user that no other user can write, but for a sticky folder above (as /tmp) whose entry on the
// way belongs to root or this user. A program this user starts from such a folder is
// the one this user put there. False with a short reason for the user in why.
bool OnlyOwnUserCanChange(const QString& folder, std::string* why = nullptr);

// Whether path is a regular file (not a link) of this user's own that no other user can write,
// in a folder for which OnlyOwnUserCanChange() holds.
bool IsOwnFileInOwnFolder(const QString& path, std::string* why = nullptr);

} // namespace pyx
