-- Default tools for Windows. Categories are looked up by name, so the ids the
-- database gives them do not matter. INSERT statements only: the script
-- runs inside the transaction that creates the tables. No tool passes a
-- password: those that need one ask for it themselves.

INSERT INTO command_categories (name, image_name, display_order) VALUES ('Remote Access', 'remote-desktop', 0);
INSERT INTO command_categories (name, image_name, display_order) VALUES ('Management', 'computer', 1);
INSERT INTO command_categories (name, image_name, display_order) VALUES ('Network', 'server', 2);

INSERT INTO commands (category_id, name, operation, file_name, parameters, directory, image_name, display_order)
VALUES ((SELECT id FROM command_categories WHERE name = 'Remote Access'), 'Remote Desktop', 'open', 'mstsc.exe', '/v:%computer_name%', '', 'remote-desktop', 0);
INSERT INTO commands (category_id, name, operation, file_name, parameters, directory, image_name, display_order)
VALUES ((SELECT id FROM command_categories WHERE name = 'Remote Access'), 'Remote Desktop (administration session)', 'open', 'mstsc.exe', '/v:%computer_name% /admin', '', 'remote-desktop', 1);
INSERT INTO commands (category_id, name, operation, file_name, parameters, directory, image_name, display_order)
VALUES ((SELECT id FROM command_categories WHERE name = 'Remote Access'), 'Open shares', 'open', 'explorer.exe', '\\%computer_name%', '', 'folder', 2);
INSERT INTO commands (category_id, name, operation, file_name, parameters, directory, image_name, display_order)
VALUES ((SELECT id FROM command_categories WHERE name = 'Management'), 'Computer Management', 'open', 'mmc.exe', 'compmgmt.msc /computer=%computer_name%', '', 'computer', 0);
INSERT INTO commands (category_id, name, operation, file_name, parameters, directory, image_name, display_order)
VALUES ((SELECT id FROM command_categories WHERE name = 'Management'), 'Services', 'open', 'mmc.exe', 'services.msc /computer=%computer_name%', '', 'services', 1);
INSERT INTO commands (category_id, name, operation, file_name, parameters, directory, image_name, display_order)
VALUES ((SELECT id FROM command_categories WHERE name = 'Management'), 'Event Viewer', 'open', 'mmc.exe', 'eventvwr.msc /computer=%computer_name%', '', 'event-log', 2);
INSERT INTO commands (category_id, name, operation, file_name, parameters, directory, image_name, display_order)
VALUES ((SELECT id FROM command_categories WHERE name = 'Management'), 'Shared Folders', 'open', 'mmc.exe', 'fsmgmt.msc /computer=%computer_name%', '', 'folder', 3);
INSERT INTO commands (category_id, name, operation, file_name, parameters, directory, image_name, display_order)
VALUES ((SELECT id FROM command_categories WHERE name = 'Network'), 'Ping', 'open', 'cmd.exe', '/k ping -n 4 %computer_ip%', '', 'server', 0);
