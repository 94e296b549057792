"""The vendor quote feed: the module `Corvath` over the vendor client package `delvane`."""
