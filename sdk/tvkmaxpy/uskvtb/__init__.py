"""US data package: data-file downloads, table cache and the US store."""
