#pragma once

#include "platform.h"

// Whether a new file may take an old one's place by a rename at all, on
// POSIX systems, learnt when the name is typed rather than after a long
// run: the folder's rules (sticky, append-only), and mounts that a rename
// cannot replace or that would go on showing the old file.

// Whether files may be added to the folder but none removed or renamed
// (chattr +a): a run there could neither put its file in place nor remove
// it.
bool folder_append_only(int folder);

// may_replace for the file `name` of the held `folder`.
bool may_replace_in(int folder, const char* name, SystemError& error);

// Why the file `name` refused to open for writing with EPERM, where the
// system's words would leave the user guessing: its flags (chattr +i or
// +a); ToolReason::none where they do not explain it.
ToolReason why_not_writable(const char* name);
