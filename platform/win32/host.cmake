# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows host (platform/win32/): no configure checks, since every call it makes is one of
# each Windows the program runs on (Windows 10 and later, and wine).
set(TALLYBOX_HOST_DEFINITIONS "")
set(TALLYBOX_HOST_LIBRARIES "")
