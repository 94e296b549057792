"""Read-only wrappers through which scripts see quote records and contracts.

`FacadeBase.facade_class(facade, class_name)` makes, once per facade and name,
a class whose instances wrap one record of that name and show its public
fields as read-only attributes (a live view: a kept record that the next
message updates shows the new values). `facade_callback` hands a record to a
callback through that class; a record delivered again reuses its wrapper, so
a kept record costs no allocation per message.
"""
import operator
import threading

__all__ = ["FacadeBase"]


class FacadeRecord:
    """Base of the wrapper classes: one slot holding the record, nothing assignable."""

    __slots__ = ("_record",)
    _facade = None
    _class_name = ""
    _FIELDS = ()

    def __init__(self, record):
        object.__setattr__(self, "_record", record)

    def __setattr__(self, name, value):
        raise AttributeError("%s is read-only" % type(self).__name__)

    def __delattr__(self, name):
        raise AttributeError("%s is read-only" % type(self).__name__)

    def to_dict(self):
        record = self._record
        return {name: getattr(record, name) for name in self._FIELDS}

    def __repr__(self):
        shown = ", ".join("%s=%r" % item for item in self.to_dict().items() if item[1] is not None)
        return "%s(%s)" % (self._class_name, shown)


class FacadeBase:
    _classes = {}
    _lock = threading.Lock()

    @staticmethod
    def facade_class(facade, class_name):
        """The wrapper class for the records named `class_name` of `facade`'s record namespace."""
        key = (facade, class_name)
        made = FacadeBase._classes.get(key)
        if made is None:
            with FacadeBase._lock:
                made = FacadeBase._classes.get(key)
                if made is None:
                    made = FacadeBase._classes[key] = _make_class(facade, class_name)
        return made

    @staticmethod
    def facade_callback(facade, class_name, record, callback):
        """Calls `callback` with `record` wrapped read-only; a None callback delivers nothing.

        The record keeps the wrapper of its last delivery under the class name
        it was delivered as, so a kept record is wrapped once, not per message.
        """
        if callback is None:
            return None
        if record._facade_name is class_name:
            callback(record._facade_wrapper)
            return None
        wrapper = FacadeBase.facade_class(facade, class_name)(record)
        record._facade_wrapper, record._facade_name = wrapper, class_name
        callback(wrapper)
        return None


def _make_class(facade, class_name):
    record_class = facade.record_class(class_name)
    fields = record_class._FIELDS
    body = {name: property(operator.attrgetter("_record." + name)) for name in fields}
    body.update(__slots__=(), _facade=facade, _class_name=class_name, _FIELDS=fields,
                __doc__="Read-only view of a %s record." % class_name)
    return type(class_name, (FacadeRecord,), body)
