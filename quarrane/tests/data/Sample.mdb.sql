-- The side database of Sample.zjf: references to its entities, one missing table (ControlFlow),
-- one empty table (ExternalRelationships) and values of every storage class.
CREATE TABLE Relationships(TGID1 TEXT, TGID2 TEXT, OriginTGID1 TEXT, OriginTGID2 TEXT, RelType TEXT);
CREATE TABLE ExternalRelationships(PortTGID TEXT, DeclTGID TEXT, VarTGID TEXT, ExtName TEXT);
CREATE TABLE Constructs(TGID TEXT, Parent TEXT, Kind TEXT);
CREATE TABLE Dependencies(VarTGID1 TEXT, VarTGID2 TEXT, DeclTGID1 TEXT, DeclTGID2 TEXT, DepKind TEXT);
CREATE TABLE ControlDependencies(TGID TEXT, CondTGID TEXT, Branch TEXT);
CREATE TABLE PortValues(PortTGID TEXT, Value TEXT, ValueType TEXT);
CREATE TABLE Settings(SettingName TEXT, SettingValue);
CREATE TABLE TGL(ListId TEXT);
CREATE TABLE Calls(TGID TEXT);
INSERT INTO Relationships VALUES('S3', 'S2', '0', '', 'PERFORMS'), ('S1', 'S1', 'S1', 'S1', 'A&B "C"');
INSERT INTO Constructs VALUES('S2', 'S1', 'PARAGRAPH');
INSERT INTO Dependencies VALUES('S4', 'S3', 'S4', 'SA', 'DEF'), ('S3', 'SA', 'S3', 'S4', 'USE'),
  ('S3', 'S4', 'S1', 'S2', 'USE'), ('S3', 'S4', 'S1', 'S1', 'DEF');
INSERT INTO ControlDependencies VALUES('S3', 'S2', 'TRUE');
INSERT INTO PortValues VALUES('SA', '<none>', 'CHAR');
INSERT INTO Settings VALUES('Version', 2), ('Ratio', 0.5), ('Empty', NULL);
INSERT INTO TGL VALUES('  Calls  ');
INSERT INTO Calls VALUES('S1');
