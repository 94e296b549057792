"""Taiwan data package: data-file downloads, table cache and the Taiwan store."""
