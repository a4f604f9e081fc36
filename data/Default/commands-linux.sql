-- Default tools for Linux. Categories are looked up by name, so the ids the
-- database gives them do not matter. INSERT statements only: the script
-- runs inside the transaction that creates the tables. No tool passes a
-- password: those that need one ask for it themselves.

INSERT INTO command_categories (name, image_name, display_order) VALUES ('Remote Access', 'remote-desktop', 0);
INSERT INTO command_categories (name, image_name, display_order) VALUES ('Network', 'server', 1);

INSERT INTO commands (category_id, name, operation, file_name, parameters, directory, image_name, display_order)
VALUES ((SELECT id FROM command_categories WHERE name = 'Remote Access'), 'Remote Desktop', 'open', 'xfreerdp', '/v:%computer_name%', '', 'remote-desktop', 0);
INSERT INTO commands (category_id, name, operation, file_name, parameters, directory, image_name, display_order)
VALUES ((SELECT id FROM command_categories WHERE name = 'Remote Access'), 'Open shares', 'open', 'xdg-open', 'smb://%computer_name%/', '', 'folder', 1);
INSERT INTO commands (category_id, name, operation, file_name, parameters, directory, image_name, display_order)
VALUES ((SELECT id FROM command_categories WHERE name = 'Remote Access'), 'SSH session', 'open', 'x-terminal-emulator', '-e ssh %computer_name%', '', 'terminal', 2);
INSERT INTO commands (category_id, name, operation, file_name, parameters, directory, image_name, display_order)
VALUES ((SELECT id FROM command_categories WHERE name = 'Network'), 'Ping', 'open', 'x-terminal-emulator', '-e ping -c 4 %computer_ip%', '', 'server', 0);
