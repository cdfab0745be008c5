import * as M from "@radix-ui/react-dropdown-menu";
import { cn } from "@/utils/cn";

/* The Radix menu behind ./dropdown-menu.tsx, loaded when a menu is first opened. */
export const DropdownMenuRoot = M.Root;
export const DropdownMenuTrigger = M.Trigger;
export const DropdownMenuGroup = M.Group;

export function DropdownMenuContent({ className, sideOffset = 4, ...p }: M.DropdownMenuContentProps) {
  return (
    <M.Portal>
      <M.Content sideOffset={sideOffset} className={cn("popover menu-content", className)} {...p} />
    </M.Portal>
  );
}

export function DropdownMenuItem({
  variant = "default",
  inset,
  className,
  ...p
}: M.DropdownMenuItemProps & { variant?: "default" | "destructive"; inset?: boolean }) {
  return <M.Item className={cn("menu-item", variant === "destructive" && "menu-destructive", inset && "menu-inset", className)} {...p} />;
}

export const DropdownMenuLabel = ({ className, ...p }: M.DropdownMenuLabelProps) => (
  <M.Label className={cn("menu-label", className)} {...p} />
);
export const DropdownMenuSeparator = ({ className, ...p }: M.DropdownMenuSeparatorProps) => (
  <M.Separator className={cn("menu-separator", className)} {...p} />
);
