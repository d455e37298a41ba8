-- The skill marketplace: a local, searchable copy of the public catalog
-- (with an external-content full-text index kept by triggers), the packages
-- installed from it, and the sync's settings. Times are UTC text with
-- milliseconds.

CREATE TABLE IF NOT EXISTS marketplace_catalog (
    package_id     TEXT PRIMARY KEY,
    name           TEXT NOT NULL,
    description    TEXT NOT NULL DEFAULT '',
    version        TEXT NOT NULL,
    author         TEXT NOT NULL DEFAULT '',
    category       TEXT,
    tags           TEXT NOT NULL DEFAULT '[]',
    download_url   TEXT NOT NULL,
    repository_url TEXT NOT NULL,
    icon_url       TEXT,
    star_count     INTEGER NOT NULL DEFAULT 0,
    download_count INTEGER NOT NULL DEFAULT 0,
    screenshots    TEXT NOT NULL DEFAULT '[]',
    cached_at      TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    demo_video_url TEXT,
    media_urls     TEXT NOT NULL DEFAULT '[]',
    open_source    INTEGER NOT NULL DEFAULT 0,
    i18n           TEXT NOT NULL DEFAULT '{}'
);

CREATE VIRTUAL TABLE IF NOT EXISTS marketplace_catalog_fts USING fts5(
    package_id, name, description, author, category, tags,
    content='marketplace_catalog', content_rowid='rowid'
);

CREATE TRIGGER IF NOT EXISTS marketplace_catalog_fts_insert AFTER INSERT ON marketplace_catalog BEGIN
    INSERT INTO marketplace_catalog_fts (rowid, package_id, name, description, author, category, tags)
    VALUES (new.rowid, new.package_id, new.name, new.description, new.author, new.category, new.tags);
END;

CREATE TRIGGER IF NOT EXISTS marketplace_catalog_fts_delete BEFORE DELETE ON marketplace_catalog BEGIN
    INSERT INTO marketplace_catalog_fts (marketplace_catalog_fts, rowid, package_id, name, description, author,
                                         category, tags)
    VALUES ('delete', old.rowid, old.package_id, old.name, old.description, old.author, old.category, old.tags);
END;

CREATE TRIGGER IF NOT EXISTS marketplace_catalog_fts_update AFTER UPDATE ON marketplace_catalog BEGIN
    INSERT INTO marketplace_catalog_fts (marketplace_catalog_fts, rowid, package_id, name, description, author,
                                         category, tags)
    VALUES ('delete', old.rowid, old.package_id, old.name, old.description, old.author, old.category, old.tags);
    INSERT INTO marketplace_catalog_fts (rowid, package_id, name, description, author, category, tags)
    VALUES (new.rowid, new.package_id, new.name, new.description, new.author, new.category, new.tags);
END;

CREATE TABLE IF NOT EXISTS marketplace_installed (
    package_id        TEXT PRIMARY KEY REFERENCES marketplace_catalog (package_id),
    installed_version TEXT NOT NULL,
    installed_at      TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f','now')),
    xpkg_path         TEXT NOT NULL,
    source_url        TEXT NOT NULL,
    auto_update       INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE IF NOT EXISTS marketplace_settings (
    key   TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
