-- Default message presets. Categories are looked up by name, so the ids the
-- database gives them do not matter. INSERT statements only: the script
-- runs inside the transaction that creates the tables.

INSERT INTO preset_categories (name, image_name, display_order) VALUES ('Maintenance', '', 0);
INSERT INTO preset_categories (name, image_name, display_order) VALUES ('Alerts', '', 1);
INSERT INTO preset_categories (name, image_name, display_order) VALUES ('General', '', 2);

INSERT INTO presets (category_id, name, message_title, message_text, message_type, display_order)
VALUES ((SELECT id FROM preset_categories WHERE name = 'Maintenance'), 'Restart in 10 minutes', 'Planned restart',
        'Your computer will restart in 10 minutes.' || char(13, 10) || 'Please save your work and close your programs.', 2, 0);
INSERT INTO presets (category_id, name, message_title, message_text, message_type, display_order)
VALUES ((SELECT id FROM preset_categories WHERE name = 'Maintenance'), 'Log off for maintenance', 'Maintenance',
        'Please log off by the end of the day: maintenance work starts this evening.', 1, 1);
INSERT INTO presets (category_id, name, message_title, message_text, message_type, display_order)
VALUES ((SELECT id FROM preset_categories WHERE name = 'Maintenance'), 'Updates installed', 'Updates',
        'Updates have been installed. Please restart your computer when convenient.', 1, 2);

INSERT INTO presets (category_id, name, message_title, message_text, message_type, display_order)
VALUES ((SELECT id FROM preset_categories WHERE name = 'Alerts'), 'Network outage', 'Network outage',
        'The network is currently unavailable. We are working on it.', 3, 0);
INSERT INTO presets (category_id, name, message_title, message_text, message_type, display_order)
VALUES ((SELECT id FROM preset_categories WHERE name = 'Alerts'), 'Server unavailable', 'Server unavailable',
        'The file server is unavailable until further notice.', 3, 1);
INSERT INTO presets (category_id, name, message_title, message_text, message_type, display_order)
VALUES ((SELECT id FROM preset_categories WHERE name = 'Alerts'), 'Suspicious e-mail', 'Security warning',
        'Do not open the e-mail with the subject "Invoice" that arrived today. Delete it.', 2, 2);

INSERT INTO presets (category_id, name, message_title, message_text, message_type, display_order)
VALUES ((SELECT id FROM preset_categories WHERE name = 'General'), 'Meeting reminder', 'Reminder',
        'The staff meeting starts in 15 minutes.', 1, 0);
INSERT INTO presets (category_id, name, message_title, message_text, message_type, display_order)
VALUES ((SELECT id FROM preset_categories WHERE name = 'General'), 'Please call the help desk', 'Help desk',
        'Please call the help desk. Time: %time_now%', 0, 1);
