@echo off
rem SPDX-License-Identifier: GPL-3.0-or-later
rem Tallybox for Windows Task Scheduler: a quiet run on a DOSBox board whose drive C: is
rem C:\DOSBox\c, the console appended to tallybox.log in the user's profile. Edit the
rem paths, then (once, in a command prompt):
rem   schtasks /Create /TN Tallybox /SC DAILY /ST 23:55 /TR "C:\Tallybox\tallybox-daily.cmd"
setlocal
set TALLYBOX_DRIVE_C=C:\DOSBox\c
set RA=C:\RA
set TALLYSYS=C:\FD
"C:\Tallybox\tallybox.exe" quiet 2>>"%USERPROFILE%\tallybox.log"
exit /b %ERRORLEVEL%
