-- A small model-table file of one COBOL program: nested constructs, attributes and relations, and
-- values that the dumps must escape (quotes, markup, blanks, characters beyond ISO-8859-1).
PRAGMA application_id = 1514817073;
PRAGMA user_version = 2;
CREATE TABLE Settings(Name TEXT PRIMARY KEY COLLATE NOCASE, Value TEXT NOT NULL DEFAULT '');
CREATE TABLE TGP(Ord INTEGER PRIMARY KEY, FileId TEXT NOT NULL, FileName TEXT NOT NULL DEFAULT '',
                 ModuleName TEXT NOT NULL DEFAULT '');
CREATE TABLE TGS(Ord INTEGER PRIMARY KEY, FileId TEXT NOT NULL, EntityId TEXT NOT NULL,
                 EntityType TEXT NOT NULL DEFAULT '', NestLevel INTEGER, FromRow INTEGER,
                 FromCol INTEGER, ToRow INTEGER, ToCol INTEGER, FromSel INTEGER, ToSel INTEGER,
                 OutToSel INTEGER, FileStart INTEGER, FileEnd INTEGER, Caption TEXT NOT NULL DEFAULT '',
                 SeqNo INTEGER, ParentId TEXT);
CREATE TABLE TGR(Ord INTEGER PRIMARY KEY, RelType TEXT NOT NULL, EntityId1 TEXT NOT NULL,
                 EntityId2 TEXT NOT NULL);
CREATE TABLE TGA(Ord INTEGER PRIMARY KEY, EntityId TEXT NOT NULL, AttrName TEXT NOT NULL,
                 AttrValue TEXT NOT NULL DEFAULT '');
CREATE INDEX TGS_Entity ON TGS(EntityId);
CREATE INDEX TGS_Parent ON TGS(ParentId);
CREATE INDEX TGS_FileSel ON TGS(FileId, FromSel);
CREATE INDEX TGR_1 ON TGR(EntityId1, RelType);
CREATE INDEX TGR_2 ON TGR(EntityId2, RelType);
CREATE INDEX TGA_Entity ON TGA(EntityId, Ord);
CREATE INDEX TGP_File ON TGP(FileId);

INSERT INTO Settings(Name, Value) VALUES('CreatedTime', '2026-12-18 10:00:00'), ('ModelName', 'Cobol'),
  ('ByteSize', '4096');
INSERT INTO TGP(FileId, FileName, ModuleName) VALUES('1', 'PAYROLL.cbl', 'PAYROLL'),
  ('2', 'EMPREC.cpy', 'EMPREC');
INSERT INTO TGS(FileId, EntityId, EntityType, NestLevel, FromRow, FromCol, ToRow, ToCol, FromSel,
                ToSel, OutToSel, FileStart, FileEnd, Caption, SeqNo, ParentId) VALUES
  ('1', 'S1', 'PROGRAM', 0, 1, 8, 40, 72, 0, 2400, 2400, 0, 0, 'PAYROLL', 1, NULL),
  ('1', 'S2', 'PARAGRAPH', 1, 10, 8, 20, 30, 500, 900, 910, 0, 0, 'MAIN & "FIRST" <PARA>', 2, 'S1'),
  ('1', 'S3', 'STATEMENT', 2, 11, 12, 11, 40, 520, 548, 548, 0, 0, 'MOVE A TO B', 3, 'S2'),
  ('2', 'S4', 'VARI"ABLE', 1, 3, 8, 3, 30, 40, 62, 62, 1, 1, '  ', 4, 'S9'),
  ('2', 'SA', 'VARIABLE', 1, 4, 8, 4, 30, 63, 90, 90, 1, 1, 'Café Straße ' || char(28450), 5, 'S1');
INSERT INTO TGA(EntityId, AttrName, AttrValue) VALUES
  ('S1', 'Name', 'PAYROLL&<"X">'),
  ('S2', 'Name', '  MAIN  '),
  ('S2', 'Line', '10'),
  ('S3', 'Verb', 'MOVE'),
  ('S3', 'Note', ''),
  ('SA', 'Picture', 'X(10)' || char(9) || 'TAB');
INSERT INTO TGR(RelType, EntityId1, EntityId2) VALUES
  ('PERFORMS', 'S3', 'S2'),
  ('USES', 'S3', 'S4'),
  ('USES', 'S3', 'SA'),
  ('CALLS', 'S1', 'S1');
