/*
 * A select drawn at once as a closed trigger showing its value; the list with its
 * keyboard and positioning code (Radix) is not part of the first load: it is
 * fetched when the trigger is pointed at, focused or pressed, and takes over
 * the trigger; a press opens the list as soon as it is there.
 */
import {
  Children,
  createContext,
  isValidElement,
  Suspense,
  useContext,
  type ButtonHTMLAttributes,
  type KeyboardEvent,
  type PointerEvent,
  type ReactNode,
} from "react";
import { ChevronDown } from "lucide-react";
import { cn } from "@/utils/cn";
import { lazyPart } from "../ScreenErrorBoundary";
import { deferred, useDeferred } from "./deferred";

const code = deferred(() => import("./select-radix"));
const LiveRoot = lazyPart(() => code.fetch().then((m) => m.SelectRoot));

export interface SelectProps {
  value?: string;
  defaultValue?: string;
  onValueChange?: (value: string) => void;
  disabled?: boolean;
  name?: string;
  required?: boolean;
  children?: ReactNode;
}

interface Closed {
  /** No value chosen: the placeholder shows. */
  empty: boolean;
  label: ReactNode | undefined;
  disabled: boolean;
  wake: () => void;
}

/** Null once the Radix parts draw the select. */
const ClosedContext = createContext<Closed | null>(null);

/** The text of the item whose value is chosen, found among the select's items. */
function chosenLabel(children: ReactNode, value: string | undefined): ReactNode | undefined {
  let found: ReactNode | undefined;
  const walk = (nodes: ReactNode) =>
    Children.forEach(nodes, (c) => {
      if (found !== undefined || !isValidElement(c)) return;
      const p = c.props as { value?: string; children?: ReactNode };
      if (c.type === SelectItem) {
        if (p.value === value) found = p.children;
      } else walk(p.children);
    });
  if (value !== undefined) walk(children);
  return found;
}

export function Select({ children, ...props }: SelectProps) {
  const { live, openAtOnce, wake } = useDeferred(code);
  const chosen = props.value ?? props.defaultValue;
  const closed: Closed = {
    empty: chosen === undefined || chosen === "",
    label: chosenLabel(children, chosen),
    disabled: props.disabled === true,
    wake,
  };
  const drawnClosed = <ClosedContext.Provider value={closed}>{children}</ClosedContext.Provider>;
  if (!live) return drawnClosed;
  return (
    <Suspense fallback={drawnClosed}>
      <LiveRoot {...props} defaultOpen={openAtOnce}>
        {children}
      </LiveRoot>
    </Suspense>
  );
}

/** The chosen item's text, or `children` in its place when given. */
export function SelectValue({ placeholder, children }: { placeholder?: ReactNode; children?: ReactNode }) {
  const closed = useContext(ClosedContext);
  const radix = code.get();
  if (closed === null && radix) return <radix.SelectValue placeholder={placeholder}>{children}</radix.SelectValue>;
  return <span style={{ pointerEvents: "none" }}>{closed?.empty ? placeholder : (children ?? closed?.label)}</span>;
}

type TriggerProps = ButtonHTMLAttributes<HTMLButtonElement> & { size?: "default" | "sm" };

export function SelectTrigger({ size = "default", className, children, ...p }: TriggerProps) {
  const closed = useContext(ClosedContext);
  const radix = code.get();
  if (closed === null && radix) {
    return (
      <radix.SelectTrigger size={size} className={className} {...p}>
        {children}
      </radix.SelectTrigger>
    );
  }
  const open = (e: PointerEvent<HTMLButtonElement> | KeyboardEvent<HTMLButtonElement>) => {
    e.preventDefault();
    closed?.wake();
  };
  return (
    <button
      type="button"
      role="combobox"
      aria-expanded={false}
      aria-autocomplete="none"
      data-state="closed"
      data-placeholder={closed?.empty ? "" : undefined}
      disabled={closed?.disabled}
      className={cn("input select-trigger", size === "sm" && "select-sm", className)}
      {...p}
      onPointerEnter={() => void code.fetch()}
      onFocus={() => void code.fetch()}
      onPointerDown={(e) => {
        if (e.button === 0 && !e.ctrlKey) open(e);
      }}
      // A touch, a pen or an assistive tool may click without a pointer press first.
      onClick={() => closed?.wake()}
      onKeyDown={(e) => {
        if ([" ", "Enter", "ArrowUp", "ArrowDown"].includes(e.key)) open(e);
      }}
    >
      {children}
      <span aria-hidden>
        <ChevronDown size={16} aria-hidden />
      </span>
    </button>
  );
}

export function SelectContent({ className, children }: { className?: string; children?: ReactNode }) {
  const closed = useContext(ClosedContext);
  const radix = code.get();
  if (closed === null && radix) return <radix.SelectContent className={className}>{children}</radix.SelectContent>;
  return null;
}

export function SelectItem({ className, children, value, disabled }: { className?: string; children?: ReactNode; value: string; disabled?: boolean }) {
  const closed = useContext(ClosedContext);
  const radix = code.get();
  if (closed === null && radix) {
    return (
      <radix.SelectItem className={className} value={value} disabled={disabled}>
        {children}
      </radix.SelectItem>
    );
  }
  return null;
}
