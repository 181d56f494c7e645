@echo off
rem SPDX-License-Identifier: GPL-3.0-or-later
rem Tallybox for Windows Task Scheduler: a quiet run on a DOSBox board whose drive C: is
rem C:\DOSBox\c. Each run appends to tallybox.log in the user's profile a date line, both
rem streams (the console, and a run-time error line with the diagnostic line after it) and its
rem exit code, which is also the task's result. Edit the paths, then (once, in a command prompt):
rem   schtasks /Create /TN Tallybox /SC DAILY /ST 23:55 /TR "C:\Tallybox\tallybox-daily.cmd"
setlocal
set TALLYBOX_DRIVE_C=C:\DOSBox\c
set RA=C:\RA
set TALLYSYS=C:\FD
echo %DATE% %TIME%>>"%USERPROFILE%\tallybox.log"
"C:\Tallybox\tallybox.exe" quiet >>"%USERPROFILE%\tallybox.log" 2>&1
set RC=%ERRORLEVEL%
echo exit code %RC%>>"%USERPROFILE%\tallybox.log"
exit /b %RC%
