import { useState, type FormEvent } from "react";
import { useQuery } from "@tanstack/react-query";
import { Pencil, Plus, Trash2 } from "lucide-react";
import { OpenAttempt } from "@/components/Attempt";
import MoneyInput from "@/components/MoneyInput";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card, CardDescription, CardTitle } from "@/components/ui/card";
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input, Label } from "@/components/ui/input";
import { errorText } from "@/lib/errors";
import { useT } from "@/lib/i18n";
import type { Branch } from "@/lib/session";
import { formatMoney } from "@/utils/money";
import {
  categoriesQuery, floorQuery, groupsQuery, useAddCategory, useAddTable, useSaveGroup, useToggleCategory, useToggleTable,
  type ModifierGroup,
} from "../api/settings";
import { groupBody, groupValid, seatsValid, somText, type GroupForm } from "../validators";

const price = (v: unknown) => (typeof v === "number" && Number.isSafeInteger(v) ? v : 0);

function Alert({ error }: { error: unknown }) {
  const t = useT();
  if (!error) return null;
  return <p role="alert" className="error-text">{errorText(error, t.common.error)}</p>;
}

export function CategoriesCard({ canWrite }: { canWrite: boolean }) {
  const t = useT();
  const q = useQuery(categoriesQuery);
  const add = useAddCategory();
  const toggle = useToggleCategory();
  const [name, setName] = useState("");
  const list = q.data ?? [];
  const busy = add.isPending || toggle.isPending;

  function submit(e: FormEvent) {
    e.preventDefault();
    if (name.trim() === "" || busy) return;
    toggle.reset();
    add.mutate({ name: name.trim(), sort: list.length }, { onSuccess: () => setName("") });
  }

  return (
    <Card>
      <CardTitle>{t.settings.categories}</CardTitle>
      <CardDescription>{t.settings.categoriesDesc}</CardDescription>
      {q.isSuccess && list.length === 0 ? (
        <p className="muted">{t.settings.noCategories}</p>
      ) : (
        <ul className="settings-list" aria-label={t.settings.categories}>
          {list.map((c) => (
            <li key={c.id}>
              <span className={c.is_active ? "" : "muted"}>{c.name}</span>
              {canWrite && (
                <Button size="sm" variant="outline" disabled={busy} onClick={() => { add.reset(); toggle.mutate(c); }}>
                  {c.is_active ? t.settings.hide : t.settings.show}
                </Button>
              )}
            </li>
          ))}
        </ul>
      )}
      {canWrite && <OpenAttempt target="category" />}
      {canWrite && (
        <form className="settings-add" noValidate onSubmit={submit}>
          <Input
            className="input-grow"
            value={name}
            onChange={(e) => setName(e.target.value)}
            placeholder={t.settings.newCategory}
            aria-label={t.settings.newCategoryLabel}
          />
          <Button type="submit" disabled={name.trim() === "" || busy}>
            <Plus size={16} aria-hidden />
            {t.common.add}
          </Button>
        </form>
      )}
      <Alert error={add.error ?? toggle.error} />
    </Card>
  );
}

export function TablesCard({ branch }: { branch: Branch }) {
  const t = useT();
  const q = useQuery(floorQuery(branch.id));
  const add = useAddTable();
  const toggle = useToggleTable();
  const [name, setName] = useState("");
  const [seats, setSeats] = useState("4");
  const tables = (q.data ?? []).map((e) => e?.table).filter((x): x is NonNullable<typeof x> => Boolean(x));
  const seatsOk = seatsValid(seats);
  const busy = add.isPending || toggle.isPending;

  function submit(e: FormEvent) {
    e.preventDefault();
    if (name.trim() === "" || !seatsOk || busy) return;
    toggle.reset();
    add.mutate(
      { branch_id: branch.id, name: name.trim(), seats: Number(seats), sort: tables.length + 1 },
      { onSuccess: () => setName("") },
    );
  }

  return (
    <Card>
      <CardTitle>{t.settings.tables}</CardTitle>
      <CardDescription>{t.settings.tablesDesc(branch.name)}</CardDescription>
      <ul className="settings-list" aria-label={t.settings.tables}>
        {tables.map((tb) => (
          <li key={tb.id}>
            <span className={tb.is_active ? "" : "muted"}>
              {tb.name} <span className="muted">· {tb.seats}</span>
            </span>
            <Button size="sm" variant="outline" disabled={toggle.isPending} onClick={() => { add.reset(); toggle.mutate(tb); }}>
              {tb.is_active ? t.settings.hide : t.settings.restore}
            </Button>
          </li>
        ))}
      </ul>
      <OpenAttempt target={`table:${branch.id}`} />
      <form className="settings-add" noValidate onSubmit={submit}>
        <Input
          className="input-grow"
          value={name}
          onChange={(e) => setName(e.target.value)}
          placeholder={t.settings.tableName}
          aria-label={t.settings.tableNameLabel}
        />
        <Input
          className="seats-input"
          inputMode="numeric"
          value={seats}
          onChange={(e) => setSeats(e.target.value)}
          aria-label={t.settings.seats}
          title={t.settings.seats}
          aria-invalid={!seatsOk || undefined}
        />
        <Button type="submit" disabled={name.trim() === "" || !seatsOk || busy}>
          <Plus size={16} aria-hidden />
          {t.common.add}
        </Button>
      </form>
      <Alert error={add.error ?? toggle.error} />
    </Card>
  );
}

export function GroupsCard({ canWrite }: { canWrite: boolean }) {
  const t = useT();
  const q = useQuery(groupsQuery);
  const [editing, setEditing] = useState<{ group?: ModifierGroup } | null>(null);
  const groups = q.data ?? [];
  return (
    <Card>
      <div className="card-head">
        <div>
          <CardTitle>{t.settings.groups}</CardTitle>
          <CardDescription>{t.settings.groupsDesc}</CardDescription>
        </div>
        {canWrite && (
          <Button variant="outline" size="sm" onClick={() => setEditing({})}>
            <Plus size={16} aria-hidden />
            {t.settings.group}
          </Button>
        )}
      </div>
      {q.isSuccess && groups.length === 0 ? (
        <p className="muted">{t.settings.noGroups}</p>
      ) : (
        <ul className="settings-list" aria-label={t.settings.groups}>
          {groups.map((g) => (
            <li key={g.id}>
              <div>
                <span className="strong">{g.name}</span>{" "}
                <span className="muted small">{t.settings.choice(g.min_select, g.max_select)}</span>
                <div className="modifier-chips">
                  {(g.modifiers ?? []).filter((m) => m.is_active).map((m) => (
                    <Badge key={m.id} variant="outline">
                      {m.name} {price(m.price_delta_amount) !== 0 ? `+${formatMoney(price(m.price_delta_amount))}` : t.settings.free}
                    </Badge>
                  ))}
                </div>
              </div>
              {canWrite && (
                <Button variant="ghost" size="icon-sm" aria-label={t.common.edit} onClick={() => setEditing({ group: g })}>
                  <Pencil size={16} aria-hidden />
                </Button>
              )}
            </li>
          ))}
        </ul>
      )}
      {editing && <GroupDialog group={editing.group} onClose={() => setEditing(null)} />}
    </Card>
  );
}

function GroupDialog({ group, onClose }: { group?: ModifierGroup; onClose: () => void }) {
  const t = useT();
  const save = useSaveGroup();
  const [form, setForm] = useState<GroupForm>(() =>
    group
      ? {
          name: group.name,
          min: String(group.min_select),
          max: String(group.max_select),
          options: (group.modifiers ?? []).filter((m) => m.is_active).map((m) => ({ id: m.id, name: m.name, price: somText(m.price_delta_amount) })),
        }
      : { name: "", min: "0", max: "1", options: [{ name: "", price: "0" }] },
  );
  const valid = groupValid(form);
  const setOption = (i: number, patch: Partial<GroupForm["options"][number]>) =>
    setForm((f) => ({ ...f, options: f.options.map((o, j) => (j === i ? { ...o, ...patch } : o)) }));

  function submit(e: FormEvent) {
    e.preventDefault();
    if (!valid || save.isPending) return;
    save.mutate({ id: group?.id, body: groupBody(form) }, { onSuccess: onClose });
  }

  return (
    <Dialog open onOpenChange={(o) => !o && !save.isPending && onClose()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{group ? t.settings.editGroup : t.settings.newGroup}</DialogTitle>
        </DialogHeader>
        {!group && <OpenAttempt target="modifier-group" />}
        <form className="stack" noValidate onSubmit={submit}>
          <div className="field">
            <Label htmlFor="group-name">{t.settings.groupName}</Label>
            <Input id="group-name" value={form.name} onChange={(e) => setForm((f) => ({ ...f, name: e.target.value }))} autoFocus />
          </div>
          <div className="settings-grid">
            <div className="field">
              <Label htmlFor="group-min">{t.settings.minSelect}</Label>
              <Input id="group-min" inputMode="numeric" value={form.min} onChange={(e) => setForm((f) => ({ ...f, min: e.target.value }))} />
            </div>
            <div className="field">
              <Label htmlFor="group-max">{t.settings.maxSelect}</Label>
              <Input id="group-max" inputMode="numeric" value={form.max} onChange={(e) => setForm((f) => ({ ...f, max: e.target.value }))} />
            </div>
          </div>
          <fieldset className="stack">
            <legend className="label">{t.settings.options}</legend>
            {form.options.map((o, i) => (
              <div key={i} className="option-row">
                <Input value={o.name} placeholder={t.settings.optionExample} aria-label={t.common.name} onChange={(e) => setOption(i, { name: e.target.value })} />
                <MoneyInput value={o.price} aria-label={t.common.price} onChange={(v) => setOption(i, { price: v })} />
                <Button
                  type="button"
                  variant="ghost"
                  size="icon"
                  aria-label={t.common.remove}
                  onClick={() => setForm((f) => ({ ...f, options: f.options.filter((_, j) => j !== i) }))}
                >
                  <Trash2 size={16} aria-hidden />
                </Button>
              </div>
            ))}
            <div>
              <Button type="button" variant="outline" size="sm" onClick={() => setForm((f) => ({ ...f, options: [...f.options, { name: "", price: "0" }] }))}>
                <Plus size={14} aria-hidden />
                {t.settings.addOption}
              </Button>
            </div>
          </fieldset>
          <Alert error={save.error} />
          <DialogFooter>
            <Button type="submit" disabled={!valid || save.isPending}>
              {t.common.save}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
