-- Applied by scripts/build-msi.py to the package wixl built from
-- pigeonpost.wxs: what wixl's language has no element for. One statement a
-- line; "--" lines are notes. Directory "Dir_Default" is the program
-- folder's "Default" (files.wxs names each folder Dir_<path>).

-- Deployment properties on the command line win over the values an
-- installed version remembered (AppSearch would overwrite them): kept aside
-- before AppSearch, put back after it.
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('KeepLanguage', 51, 'GIVEN_LANGUAGE', '[LANGUAGE]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('KeepServiceUrl', 51, 'GIVEN_SERVICEURL', '[SERVICEURL]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('KeepUpdateMode', 51, 'GIVEN_UPDATEMODE', '[UPDATEMODE]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('KeepSystemWideConfig', 51, 'GIVEN_SYSTEMWIDECONFIG', '[SYSTEMWIDECONFIG]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('TakeLanguage', 51, 'LANGUAGE', '[GIVEN_LANGUAGE]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('TakeServiceUrl', 51, 'SERVICEURL', '[GIVEN_SERVICEURL]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('TakeUpdateMode', 51, 'UPDATEMODE', '[GIVEN_UPDATEMODE]')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('TakeSystemWideConfig', 51, 'SYSTEMWIDECONFIG', '[GIVEN_SYSTEMWIDECONFIG]')
-- UPDATEMODE by name (any case) or by the number the options file stores.
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('UpdateModeAutomatic', 51, 'UPDATEMODE', '0')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('UpdateModeDownload', 51, 'UPDATEMODE', '1')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('UpdateModeNotify', 51, 'UPDATEMODE', '2')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('UpdateModeManual', 51, 'UPDATEMODE', '3')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('InstallLocation', 51, 'ARPINSTALLLOCATION', '[INSTALLDIR]')
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('KeepLanguage', 'LANGUAGE', 41)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('KeepServiceUrl', 'SERVICEURL', 42)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('KeepUpdateMode', 'UPDATEMODE', 43)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('KeepSystemWideConfig', 'SYSTEMWIDECONFIG', 44)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('TakeLanguage', 'GIVEN_LANGUAGE', 51)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('TakeServiceUrl', 'GIVEN_SERVICEURL', 52)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('TakeUpdateMode', 'GIVEN_UPDATEMODE', 53)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('TakeSystemWideConfig', 'GIVEN_SYSTEMWIDECONFIG', 54)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('UpdateModeAutomatic', 'UPDATEMODE~="Automatic"', 61)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('UpdateModeDownload', 'UPDATEMODE~="Download"', 62)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('UpdateModeNotify', 'UPDATEMODE~="Notify"', 63)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('UpdateModeManual', 'UPDATEMODE~="Manual"', 64)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('InstallLocation', '', 1001)
-- The same in the interactive sequence, which runs AppSearch first.
INSERT INTO `InstallUISequence` (`Action`, `Condition`, `Sequence`) VALUES ('KeepLanguage', 'LANGUAGE', 41)
INSERT INTO `InstallUISequence` (`Action`, `Condition`, `Sequence`) VALUES ('KeepServiceUrl', 'SERVICEURL', 42)
INSERT INTO `InstallUISequence` (`Action`, `Condition`, `Sequence`) VALUES ('KeepUpdateMode', 'UPDATEMODE', 43)
INSERT INTO `InstallUISequence` (`Action`, `Condition`, `Sequence`) VALUES ('KeepSystemWideConfig', 'SYSTEMWIDECONFIG', 44)
INSERT INTO `InstallUISequence` (`Action`, `Condition`, `Sequence`) VALUES ('TakeLanguage', 'GIVEN_LANGUAGE', 51)
INSERT INTO `InstallUISequence` (`Action`, `Condition`, `Sequence`) VALUES ('TakeServiceUrl', 'GIVEN_SERVICEURL', 52)
INSERT INTO `InstallUISequence` (`Action`, `Condition`, `Sequence`) VALUES ('TakeUpdateMode', 'GIVEN_UPDATEMODE', 53)
INSERT INTO `InstallUISequence` (`Action`, `Condition`, `Sequence`) VALUES ('TakeSystemWideConfig', 'GIVEN_SYSTEMWIDECONFIG', 54)
INSERT INTO `InstallUISequence` (`Action`, `Condition`, `Sequence`) VALUES ('UpdateModeAutomatic', 'UPDATEMODE~="Automatic"', 61)
INSERT INTO `InstallUISequence` (`Action`, `Condition`, `Sequence`) VALUES ('UpdateModeDownload', 'UPDATEMODE~="Download"', 62)
INSERT INTO `InstallUISequence` (`Action`, `Condition`, `Sequence`) VALUES ('UpdateModeNotify', 'UPDATEMODE~="Notify"', 63)
INSERT INTO `InstallUISequence` (`Action`, `Condition`, `Sequence`) VALUES ('UpdateModeManual', 'UPDATEMODE~="Manual"', 64)

-- Refused values stop the installation before anything changes (with /qn
-- the message is in the installer's log).
INSERT INTO `LaunchCondition` (`Condition`, `Description`) VALUES ('NOT UPDATEMODE OR UPDATEMODE="0" OR UPDATEMODE="1" OR UPDATEMODE="2" OR UPDATEMODE="3"', 'UPDATEMODE must be Automatic, Download, Notify or Manual (or 0 to 3).')
INSERT INTO `LaunchCondition` (`Condition`, `Description`) VALUES ('NOT SERVICEURL OR SERVICEURL~<<"https://"', 'SERVICEURL must be an https address.')
INSERT INTO `LaunchCondition` (`Condition`, `Description`) VALUES ('NOT SYSTEMWIDECONFIG OR SYSTEMWIDECONFIG="0" OR SYSTEMWIDECONFIG="1"', 'SYSTEMWIDECONFIG must be 0 or 1.')

-- What was given is installed; what was not leaves no trace.
UPDATE `Component` SET `Condition` = 'LANGUAGE' WHERE `Component` = 'DeployLanguage'
UPDATE `Component` SET `Condition` = 'SERVICEURL' WHERE `Component` = 'DeployServiceUrl'
UPDATE `Component` SET `Condition` = 'UPDATEMODE' WHERE `Component` = 'DeployUpdateMode'
UPDATE `Component` SET `Condition` = 'NOT SYSTEMWIDECONFIG="1"' WHERE `Component` = 'StartMenuShortcut'
UPDATE `Component` SET `Condition` = 'SYSTEMWIDECONFIG="1"' WHERE `Component` = 'StartMenuShortcutSystemWide'
UPDATE `Component` SET `Condition` = 'SYSTEMWIDECONFIG="1" OR SERVICEURL OR UPDATEMODE' WHERE `Component` = 'MachineDataFolder'
UPDATE `Component` SET `Condition` = '(SERVICEURL OR UPDATEMODE) AND (MACHINEOPTIONSMADE OR NOT MACHINEOPTIONSFOUND)' WHERE `Component` = 'MachineOptionsFile'

-- Administrators and the system may change the machine-wide data folder,
-- everyone else only reads it (not inherited from ProgramData, where users
-- may create files). SDDL, so that it holds on every language of Windows.
CREATE TABLE `MsiLockPermissionsEx` (`MsiLockPermissionsEx` CHAR(72) NOT NULL, `LockObject` CHAR(72) NOT NULL, `Table` CHAR(32) NOT NULL, `SDDL` LONGCHAR NOT NULL, `Condition` CHAR(255) PRIMARY KEY `MsiLockPermissionsEx`)
INSERT INTO `MsiLockPermissionsEx` (`MsiLockPermissionsEx`, `LockObject`, `Table`, `SDDL`) VALUES ('MachineDataFolderAccess', 'MachineDataDir', 'CreateFolder', 'D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)')

-- Whether a machine-wide options file was there before (MACHINEOPTIONSFOUND):
-- one the installer did not make stays on uninstall. One it made goes on
-- uninstall, but not when an upgrade removes the older version: the
-- folder property of its removal is set only for a real uninstall.
CREATE TABLE `DrLocator` (`Signature_` CHAR(72) NOT NULL, `Parent` CHAR(72), `Path` CHAR(255), `Depth` SHORT PRIMARY KEY `Signature_`, `Parent`, `Path`)
INSERT INTO `Signature` (`Signature`, `FileName`) VALUES ('MachineOptions', 'options.ini')
INSERT INTO `DrLocator` (`Signature_`, `Path`, `Depth`) VALUES ('MachineOptions', '[CommonAppDataFolder]Tarnwick\Pigeonpost', 0)
INSERT INTO `AppSearch` (`Property`, `Signature_`) VALUES ('MACHINEOPTIONSFOUND', 'MachineOptions')
INSERT INTO `RemoveFile` (`FileKey`, `Component_`, `FileName`, `DirProperty`, `InstallMode`) VALUES ('RemoveMachineOptions', 'MachineOptionsFile', 'options.ini', 'MACHINEOPTIONSDIR', 2)
-- Then the folders, the inner one first, each only when empty (in this order:
-- the rows are taken as they stand).
INSERT INTO `RemoveFile` (`FileKey`, `Component_`, `DirProperty`, `InstallMode`) VALUES ('RemoveMachineDataDir', 'MachineDataFolder', 'MachineDataDir', 2)
INSERT INTO `RemoveFile` (`FileKey`, `Component_`, `DirProperty`, `InstallMode`) VALUES ('RemoveCompanyDataDir', 'CompanyDataDirRemoval', 'CompanyDataDir', 2)
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('MachineOptionsGoing', 51, 'MACHINEOPTIONSDIR', '[MachineDataDir]')
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('MachineOptionsGoing', 'REMOVE~="ALL" AND NOT UPGRADINGPRODUCTCODE', 1002)

-- SERVICEURL and UPDATEMODE in section AutoUpdate of the machine-wide
-- options (what -systemwideconfig reads) and of the shipped defaults (what
-- each user's first start copies).
CREATE TABLE `IniFile` (`IniFile` CHAR(72) NOT NULL, `FileName` CHAR(255) NOT NULL LOCALIZABLE, `DirProperty` CHAR(72), `Section` CHAR(96) NOT NULL LOCALIZABLE, `Key` CHAR(128) NOT NULL LOCALIZABLE, `Value` CHAR(255) NOT NULL LOCALIZABLE, `Action` SHORT NOT NULL, `Component_` CHAR(72) NOT NULL PRIMARY KEY `IniFile`)
INSERT INTO `IniFile` (`IniFile`, `FileName`, `DirProperty`, `Section`, `Key`, `Value`, `Action`, `Component_`) VALUES ('MachineServiceUrl', 'options.ini', 'MachineDataDir', 'AutoUpdate', 'ServiceURL', '[SERVICEURL]', 0, 'DeployServiceUrl')
INSERT INTO `IniFile` (`IniFile`, `FileName`, `DirProperty`, `Section`, `Key`, `Value`, `Action`, `Component_`) VALUES ('DefaultServiceUrl', 'options.ini', 'Dir_Default', 'AutoUpdate', 'ServiceURL', '[SERVICEURL]', 0, 'DeployServiceUrl')
INSERT INTO `IniFile` (`IniFile`, `FileName`, `DirProperty`, `Section`, `Key`, `Value`, `Action`, `Component_`) VALUES ('MachineUpdateMode', 'options.ini', 'MachineDataDir', 'AutoUpdate', 'UpdateMode', '[UPDATEMODE]', 0, 'DeployUpdateMode')
INSERT INTO `IniFile` (`IniFile`, `FileName`, `DirProperty`, `Section`, `Key`, `Value`, `Action`, `Component_`) VALUES ('DefaultUpdateMode', 'options.ini', 'Dir_Default', 'AutoUpdate', 'UpdateMode', '[UPDATEMODE]', 0, 'DeployUpdateMode')
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('RemoveIniValues', '', 3100)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('WriteIniValues', '', 5100)

-- The older version goes before anything is installed: a clean replacement,
-- whatever files the versions have in common.
UPDATE `InstallExecuteSequence` SET `Sequence` = 1501 WHERE `Action` = 'RemoveExistingProducts'

-- Passed on to the part of the installation that runs with the system's rights.
UPDATE `Property` SET `Value` = 'WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED;LANGUAGE;SERVICEURL;UPDATEMODE;SYSTEMWIDECONFIG' WHERE `Property` = 'SecureCustomProperties'
